/*
 * Wraps a provenance statement in a signed envelope and, in the other direction, gets a statement
 * out of a document after checking its signatures. Sealing signs the pre-authentication encoding
 * of the text and replaces the text with the envelope. Opening tells a bare statement from an
 * envelope, reads the keys, and tries signatures against keys until one holds; only then is the
 * payload parsed. A caller has to look at both the outcome and holds, because a signature that
 * matches no key is not a fault.
 */
#include "signed_statement.h"

#include <nlohmann/json.hpp>

#include "dsse_envelope.h"
#include "strict_json.h"
#include "text_escape.h"

namespace {

// Puts the document's name in front of a fault's message and lets success through unchanged, so it
// can wrap a result directly.
InspectOutcome named(const std::string& name, InspectOutcome outcome) {
    if (outcome.ok()) {
        return outcome;
    }
    outcome.message = escape_text(name) + ": " + outcome.message;
    return outcome;
}

}  // namespace

InspectOutcome read_statement_signer(const std::string& path, SigningKey& key) {
    // Clears a key left from earlier use: seal_statement takes a null key to mean that no signing
    // was asked for.
    key.key.reset();
    return path.empty() ? outcome_ok() : read_private_key(path, key);
}

InspectOutcome seal_statement(const SigningKey& key, std::string& statement) {
    if (!key.key) {
        return outcome_ok();
    }
    DsseEnvelope envelope;
    envelope.payload_type = kInTotoPayloadType;
    envelope.payload = statement;
    DsseSignature signature;
    signature.keyid = key.keyid;
    InspectOutcome outcome;
    // statement is overwritten only after signing has succeeded, so a fault leaves the caller's
    // text as it was.
    if (failed(sign_message(key, dsse_pae(envelope.payload_type, envelope.payload), signature.sig),
               outcome)) {
        return outcome;
    }
    envelope.signatures.push_back(std::move(signature));
    statement = dsse_envelope_json(envelope).dump();
    return outcome_ok();
}

InspectOutcome open_signed_statement(const std::string& name,
                                     const std::vector<std::string>& key_paths,
                                     const std::string& text, nlohmann::json& statement,
                                     bool& holds) {
    // Stays true for a bare statement, which has no signature to fail, and also on the faults
    // returned before the checks; it means something only when the outcome is ok.
    holds = true;
    if (key_paths.size() > kMaxStatementKeys) {
        return usage_fault("--key is given " + std::to_string(key_paths.size()) +
                           " times: tsbinfo takes at most " + std::to_string(kMaxStatementKeys) +
                           " keys");
    }
    // With keys the document must be an envelope: one over the limit is
    // refused before it is read.
    if (!key_paths.empty() && text.size() > kEnvelopeLimit) {
        return named(name, content_fault("signed envelope: larger than " +
                                         std::to_string(kEnvelopeLimit) + " bytes"));
    }
    nlohmann::json document;
    InspectOutcome outcome;
    if (failed(read_strict_json(text, document), outcome)) {
        return named(name, outcome);
    }
    if (!is_dsse_envelope(document)) {
        if (!key_paths.empty()) {
            return named(name, content_fault("not a signed envelope, and --key asks for a "
                                             "signature"));
        }
        statement = std::move(document);
        return outcome_ok();
    }
    DsseEnvelope envelope;
    if (failed(read_dsse_envelope(document, envelope), outcome)) {
        return named(name, outcome);
    }
    // The type is part of the signed bytes, but a valid signature does not make it the right type,
    // so it is compared separately.
    if (envelope.payload_type != kInTotoPayloadType) {
        return named(name, content_fault(std::string("signed envelope: payloadType is not ") +
                                         kInTotoPayloadType));
    }
    if (key_paths.empty()) {
        return named(name, content_fault("signed envelope: give --key to check it"));
    }
    // Every key file is read before the first check, so an unreadable one is a fault even if
    // another key would have matched. These faults go back without the document's name, since they
    // concern the key file.
    std::vector<SigningKey> keys(key_paths.size());
    for (size_t i = 0; i < key_paths.size(); ++i) {
        if (failed(read_public_key(key_paths[i], keys[i]), outcome)) {
            return outcome;
        }
    }
    // At most kMaxEnvelopeSignatures times kMaxStatementKeys checks, each of
    // at most kEnvelopeLimit bytes.
    const std::string signed_bytes = dsse_pae(envelope.payload_type, envelope.payload);
    // From here on only check_signature can turn this true.
    holds = false;
    for (const DsseSignature& signature : envelope.signatures) {
        for (const SigningKey& key : keys) {
            if (failed(check_signature(key, signed_bytes, signature.sig, holds), outcome)) {
                return outcome;
            }
            if (holds) {
                // The statement is exactly the bytes the signature covers,
                // read once.
                return named(name, read_strict_json(envelope.payload, statement));
            }
        }
    }
    // No signature matched any key: the outcome is ok, holds is false and statement is untouched.
    return outcome_ok();
}
