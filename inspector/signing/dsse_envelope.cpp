/*
 * Converts between a DSSE envelope in memory and its JSON form, and builds the byte string that
 * signatures cover. Writing encodes payload and signatures as base64; reading checks the fields,
 * then decodes them back to raw bytes, so the structs hold no base64. Reading goes through small
 * helpers that each return an outcome, and the first fault ends it. The caller is expected to ask
 * is_dsse_envelope first, which also establishes that the document is an object.
 */
#include "dsse_envelope.h"

#include "base64_text.h"
#include "text_escape.h"

namespace {

using nlohmann::json;

constexpr char kPayload[] = "payload";
constexpr char kPayloadType[] = "payloadType";
constexpr char kSignatures[] = "signatures";
constexpr char kKeyid[] = "keyid";
constexpr char kSig[] = "sig";

InspectOutcome refuse(const std::string& why) {
    return content_fault("signed envelope: " + why);
}

// The fault of the first key of object that is not one of known, or none.
InspectOutcome only_fields(const json& object, std::initializer_list<const char*> known,
                           const std::string& where) {
    for (const auto& [name, value] : object.items()) {
        bool found = false;
        for (const char* field : known) {
            found = found || name == field;
        }
        if (!found) {
            // The name comes from the document, so it is escaped before it goes into a message.
            return refuse(where + "\"" + escape_text(name) +
                          "\" is not a field of a DSSE envelope");
        }
    }
    return outcome_ok();
}

// The string at key of object, into text; a fault when it is missing (and
// required) or not a string.
InspectOutcome string_field(const json& object, const char* key, bool required,
                            const std::string& where, std::string& text) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return required ? refuse(where + "\"" + key + "\" is missing") : outcome_ok();
    }
    if (!found->is_string()) {
        return refuse(where + "\"" + key + "\" is not a string");
    }
    text = found->get<std::string>();
    return outcome_ok();
}

InspectOutcome base64_field(const json& object, const char* key, const std::string& where,
                            std::string& bytes) {
    std::string text;
    InspectOutcome outcome;
    if (failed(string_field(object, key, true, where, text), outcome)) {
        return outcome;
    }
    if (!bytes_of_base64(text, bytes)) {
        return refuse(where + "\"" + key + "\" is not base64");
    }
    return outcome_ok();
}

}  // namespace

// Type "text" and payload "hi" give "DSSEv1 4 text 2 hi". The lengths fix where each part ends
// even when it contains spaces, so two different pairs cannot yield the same bytes. Signing and
// checking must both use this function, since a single differing byte makes a signature fail.
std::string dsse_pae(const std::string& payload_type, const std::string& payload) {
    return "DSSEv1 " + std::to_string(payload_type.size()) + " " + payload_type + " " +
           std::to_string(payload.size()) + " " + payload;
}

json dsse_envelope_json(const DsseEnvelope& envelope) {
    // Explicitly an array, so that an envelope without signatures is written with an empty list
    // rather than null.
    json signatures = json::array();
    for (const DsseSignature& signature : envelope.signatures) {
        signatures.push_back({{kKeyid, signature.keyid}, {kSig, base64_text(signature.sig)}});
    }
    return {{kPayload, base64_text(envelope.payload)},
            {kPayloadType, envelope.payload_type},
            {kSignatures, signatures}};
}

// One field is enough: an incomplete envelope then reaches read_dsse_envelope and gets a fault
// saying what is wrong with it, instead of passing for a bare statement.
bool is_dsse_envelope(const json& document) {
    return document.is_object() &&
           (document.contains(kPayload) || document.contains(kPayloadType) ||
            document.contains(kSignatures));
}

InspectOutcome read_dsse_envelope(const json& document, DsseEnvelope& envelope) {
    InspectOutcome outcome;
    // The chain stops at the first fault, which outcome then holds. By that time envelope may be
    // partly filled, so a caller must not use it after a fault.
    if (failed(only_fields(document, {kPayload, kPayloadType, kSignatures}, ""), outcome) ||
        failed(string_field(document, kPayloadType, true, "", envelope.payload_type), outcome) ||
        failed(base64_field(document, kPayload, "", envelope.payload), outcome)) {
        return outcome;
    }
    const auto signatures = document.find(kSignatures);
    if (signatures == document.end()) {
        return refuse("\"signatures\" is missing");
    }
    if (!signatures->is_array()) {
        return refuse("\"signatures\" is not a list");
    }
    if (signatures->empty()) {
        return refuse("\"signatures\" holds no signature");
    }
    // Counted before any entry is decoded, so an overlong list costs no base64 work.
    if (signatures->size() > kMaxEnvelopeSignatures) {
        return refuse("\"signatures\" holds " + std::to_string(signatures->size()) +
                      " signatures; tsbinfo takes at most " +
                      std::to_string(kMaxEnvelopeSignatures));
    }
    // Drops what an envelope used before still holds; the loop below only appends.
    envelope.signatures.clear();
    for (size_t i = 0; i < signatures->size(); ++i) {
        const json& entry = (*signatures)[i];
        // Messages count from 1: the entry at index 0 is "signature 1: ".
        const std::string where = "signature " + std::to_string(i + 1) + ": ";
        if (!entry.is_object()) {
            return refuse(where + "not an object");
        }
        DsseSignature signature;
        // A missing keyid is no fault and leaves the string empty, so afterwards it looks the same
        // as a keyid given as "".
        if (failed(only_fields(entry, {kKeyid, kSig}, where), outcome) ||
            failed(string_field(entry, kKeyid, false, where, signature.keyid), outcome) ||
            failed(base64_field(entry, kSig, where, signature.sig), outcome)) {
            return outcome;
        }
        envelope.signatures.push_back(std::move(signature));
    }
    return outcome_ok();
}
