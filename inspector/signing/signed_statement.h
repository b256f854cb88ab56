#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "signing_key.h"

// Provenance statements in signed DSSE envelopes: --provenance --sign KEY
// puts the statement it prints into one, and --verify --provenance takes an
// envelope in place of a bare statement, checked with the keys of --key
// before anything in its payload is read.

// The signer of --sign KEY (path empty: none, and key stays empty). Faults
// as read_private_key's.
InspectOutcome read_statement_signer(const std::string& path, SigningKey& key);

// With a signer: statement, the text of a provenance statement, becomes the
// text of an envelope of payload type application/vnd.in-toto+json, signed
// by key and carrying its keyid. Without one: statement stays as it is.
InspectOutcome seal_statement(const SigningKey& key, std::string& statement);

// A document handed to --verify --provenance is at most this large when it
// must be a signed envelope (with --key): a statement is a few kilobytes.
inline constexpr size_t kEnvelopeLimit = size_t{1} << 20;
// The keys (--key) one check takes at most; each signature is checked with
// each key, so that a check makes at most kMaxEnvelopeSignatures (see
// dsse_envelope.h) times this many signature checks.
inline constexpr size_t kMaxStatementKeys = 16;

// Reads text, the document in the file named name, once (read_strict_json)
// into statement: a bare statement as it is; an envelope is read, its
// signatures checked with the public keys in the files key_paths names, and,
// when one holds for one of them (the keyid is not trusted to pick it), its
// payload, the bytes the signature covers, is read as the statement. holds
// says whether one held; when none does, statement is left as it is and must
// not be read. Refused before any signature is checked: more than
// kMaxStatementKeys keys (Usage); with keys, a document larger than
// kEnvelopeLimit or one that is not an envelope (Content). Content faults
// naming name: the document or the payload is not strict JSON, is not an
// envelope of an in-toto statement (more than kMaxEnvelopeSignatures
// signatures among the reasons), or is an envelope and no key was given;
// faults of read_public_key otherwise.
InspectOutcome open_signed_statement(const std::string& name,
                                     const std::vector<std::string>& key_paths,
                                     const std::string& text, nlohmann::json& statement,
                                     bool& holds);
