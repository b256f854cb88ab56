#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect_outcome.h"

// The DSSE envelope, as JSON: a payload of a stated type and the signatures
// over its pre-authentication encoding, each with an optional key id that is
// a hint only (it is not signed).

// The payload type of an in-toto statement, the only one tsbinfo signs or
// takes.
inline constexpr char kInTotoPayloadType[] = "application/vnd.in-toto+json";

// The signatures an envelope may carry: more than any signer needs (one per
// key that signs a release), few enough that checking each with each key a
// gate gives is quick.
inline constexpr size_t kMaxEnvelopeSignatures = 16;

struct DsseSignature {
    std::string keyid;
    std::string sig;  // the signature's bytes
};

struct DsseEnvelope {
    std::string payload_type;
    std::string payload;  // the payload's bytes
    std::vector<DsseSignature> signatures;
};

// What a signature covers: "DSSEv1" SP LEN(type) SP type SP LEN(body) SP body,
// LEN the length in bytes in ASCII decimal.
std::string dsse_pae(const std::string& payload_type, const std::string& payload);

// The envelope as JSON: payload and sig in base64, keys in sorted order.
nlohmann::json dsse_envelope_json(const DsseEnvelope& envelope);

// Whether document is meant as an envelope: it has one of an envelope's
// fields (a statement has none of them).
bool is_dsse_envelope(const nlohmann::json& document);

// Reads an envelope into envelope: exactly the fields payload, payloadType
// and signatures, a non-empty list of objects of sig and an optional keyid,
// each a string, at most kMaxEnvelopeSignatures of them; payload and sig in
// base64 (standard or URL-safe). A Content
// fault, "signed envelope: " and why, when it is not such an envelope. Does
// not look at the payload type.
InspectOutcome read_dsse_envelope(const nlohmann::json& document, DsseEnvelope& envelope);
