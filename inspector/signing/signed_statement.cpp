#include "signed_statement.h"

#include <nlohmann/json.hpp>

#include "dsse_envelope.h"
#include "strict_json.h"
#include "text_escape.h"

namespace {

InspectOutcome named(const std::string& name, InspectOutcome outcome) {
    outcome.message = escape_text(name) + ": " + outcome.message;
    return outcome;
}

}  // namespace

InspectOutcome read_statement_signer(const std::string& path, SigningKey& key) {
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
    if (failed(sign_message(key, dsse_pae(envelope.payload_type, envelope.payload), signature.sig),
               outcome)) {
        return outcome;
    }
    envelope.signatures.push_back(std::move(signature));
    statement = dsse_envelope_json(envelope).dump();
    return outcome_ok();
}

InspectOutcome open_signed_statement(const std::string& name,
                                     const std::vector<std::string>& key_paths, std::string& text,
                                     bool& holds) {
    holds = true;
    nlohmann::json document;
    if (InspectOutcome read = read_strict_json(text, document); !read.ok()) {
        // Without keys the statement's own reading says why.
        return key_paths.empty() ? outcome_ok() : named(name, read);
    }
    if (!is_dsse_envelope(document)) {
        return key_paths.empty()
                   ? outcome_ok()
                   : named(name, content_fault("not a signed envelope, and --key asks for a "
                                               "signature"));
    }
    DsseEnvelope envelope;
    InspectOutcome outcome;
    if (failed(read_dsse_envelope(document, envelope), outcome)) {
        return named(name, outcome);
    }
    if (envelope.payload_type != kInTotoPayloadType) {
        return named(name, content_fault(std::string("signed envelope: payloadType is not ") +
                                         kInTotoPayloadType));
    }
    if (key_paths.empty()) {
        return named(name, content_fault("signed envelope: give --key to check it"));
    }
    std::vector<SigningKey> keys(key_paths.size());
    for (size_t i = 0; i < key_paths.size(); ++i) {
        if (failed(read_public_key(key_paths[i], keys[i]), outcome)) {
            return outcome;
        }
    }
    const std::string signed_bytes = dsse_pae(envelope.payload_type, envelope.payload);
    holds = false;
    for (const DsseSignature& signature : envelope.signatures) {
        for (const SigningKey& key : keys) {
            if (failed(check_signature(key, signed_bytes, signature.sig, holds), outcome)) {
                return outcome;
            }
            if (holds) {
                text = std::move(envelope.payload);
                return outcome_ok();
            }
        }
    }
    return outcome_ok();
}
