/*
 * Writes a ProvenanceRecord as an in-toto statement with a SLSA v1 predicate and reads one back,
 * stopping at the first thing that does not fit. Reading goes from the outside in: the two type
 * texts, the build type, then subject, command, dependencies and run details, through small typed
 * lookups whose InspectOutcome names the field at fault. Names and command words are bytes that
 * JSON text may be unable to hold, so hexadecimal twins travel beside them and text_bytes
 * reconciles the two. The lookups hand out pointers into the parsed statement, which has to
 * outlive them.
 */
#include "provenance_statement.h"

#include "source_date_epoch.h"
#include "text_escape.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

namespace {

using nlohmann::json;

// A file's name as a resource descriptor gives it: as text, and its bytes in
// hexadecimal under annotations.name_hex when the text cannot hold them.
json resource(const std::string& name, const std::string& sha256) {
    // The doubled braces around sha256 make an object; with single ones nlohmann would build the
    // list of two strings ["sha256", digest].
    json descriptor = {{"name", utf8_text(name)}, {"digest", {{"sha256", sha256}}}};
    // A name that utf8_text returns unchanged is fully carried by its text, so the annotation
    // appears just for the others.
    if (utf8_text(name) != name) {
        descriptor["annotations"] = {{"name_hex", hex_bytes(name)}};
    }
    return descriptor;
}

// Lower case only, which is what makes lower_hex strict about digests; bytes_of_hex folds the case
// before it asks.
bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// size counts digits, not bytes: a SHA-256 digest of 32 bytes is 64 digits. The match is exact, so
// an empty or shortened digest is refused.
bool lower_hex(const std::string& text, size_t size) {
    if (text.size() != size) {
        return false;
    }
    for (const char c : text) {
        if (!hex_digit(c)) {
            return false;
        }
    }
    return true;
}

// The bytes of lower-case (or upper-case) hexadecimal text; false when it is
// not such text.
bool bytes_of_hex(const std::string& text, std::string& bytes) {
    // Two digits make one byte, and the inner loop below reads them in pairs, so an odd length
    // would run past the text. Empty text passes and gives empty bytes.
    if (text.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int byte = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = static_cast<char>(text[k] | 0x20);
            if (!hex_digit(c)) {
                return false;
            }
            // The first digit of a pair ends up as the high half: "4a" gives 4, then 4 * 16 + 10 =
            // 74, the letter J.
            byte = byte * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        bytes += static_cast<char>(byte);
    }
    return true;
}

// Joins the path of a field and a phrase that starts with a verb, as in "subject is not one file",
// so why has to read on from the name.
InspectOutcome field_fault(const std::string& field, const char* why) {
    return content_fault(field + " " + why);
}

// The value at key of object (an object), or null when it has none.
const json* member(const json& object, const char* key) {
    // The pointer refers into object itself, so it lasts only as long as that value does and is
    // not changed.
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The member at key of object, named field in messages: required or not,
// and of type kind. A fault when it is required and missing, or of another
// type.
InspectOutcome typed_member(const json& object, const char* key, const std::string& field,
                            json::value_t kind, bool required, const json*& value) {
    // Set before any return, so an optional member that is absent gives an ok outcome with value
    // null; callers that pass required as false must test for it before they dereference.
    value = member(object, key);
    if (value == nullptr) {
        return required ? field_fault(field, "is missing") : outcome_ok();
    }
    // A member that is present with the JSON value null is not treated as absent: its type differs
    // from kind, so it is a fault even where the member is optional.
    if (value->type() != kind) {
        switch (kind) {
            case json::value_t::object:
                return field_fault(field, "is not an object");
            case json::value_t::array:
                return field_fault(field, "is not a list");
            // The callers ask for objects, lists and strings, so what is left here is the string;
            // a lookup of another kind needs its own case or its message would be wrong.
            default:
                return field_fault(field, "is not a string");
        }
    }
    return outcome_ok();
}

InspectOutcome object_member(const json& object, const char* key, const std::string& field,
                             bool required, const json*& value) {
    return typed_member(object, key, field, json::value_t::object, required, value);
}

// Lists are required here; the optional words_hex is looked up through typed_member directly.
InspectOutcome list_member(const json& object, const char* key, const std::string& field,
                           const json*& value) {
    return typed_member(object, key, field, json::value_t::array, true, value);
}

// When an optional member is absent, text keeps what it held before the call, so the caller
// decides what absence looks like by what it passes in.
InspectOutcome text_member(const json& object, const char* key, const std::string& field,
                           bool required, std::string& text) {
    const json* value = nullptr;
    InspectOutcome outcome =
        typed_member(object, key, field, json::value_t::string, required, value);
    if (outcome.ok() && value != nullptr) {
        text = value->get<std::string>();
    }
    return outcome;
}

// The bytes of a text whose _hex twin may stand beside it (twin: the twin's
// value, or null): the twin's bytes, which must be the text itself or, where
// they are not UTF-8, the text's U+FFFD rendering of them.
InspectOutcome text_bytes(const std::string& text, const json* twin, const std::string& field,
                          const std::string& twin_field, std::string& bytes) {
    // Without a twin the text is taken as the bytes themselves; with one, bytes_of_hex replaces
    // this value.
    bytes = text;
    if (twin != nullptr) {
        if (!twin->is_string() || !bytes_of_hex(twin->get<std::string>(), bytes)) {
            return field_fault(twin_field, "is not hexadecimal text");
        }
        // Compared by rendering the bytes, since a U+FFFD in the text cannot be turned back into
        // the byte it replaced. For the text "file", the twin 66696c65 agrees; for a lone byte ff
        // the text has to be its U+FFFD rendering, and the caller gets the byte ff.
        if (utf8_text(bytes) != text) {
            return content_fault(field + " and " + twin_field + " disagree");
        }
    }
    // A path or word is handed to open() and the programs: a NUL byte would
    // end it early.
    if (bytes.find('\0') != std::string::npos) {
        return field_fault(field, "holds a NUL byte");
    }
    return outcome_ok();
}

// A file's resource descriptor: its name (annotations.name_hex, where given,
// must agree with it) and its sha256 digest.
InspectOutcome read_file_resource(const json& descriptor, const std::string& field,
                                  std::string& name, std::string& sha256) {
    std::string text;
    const json* digest = nullptr;
    const json* annotations = nullptr;
    InspectOutcome outcome;
    // The order matters: *digest is dereferenced in the third lookup, and || gets there only after
    // object_member has required and found the object. The annotations may be absent and stay
    // null.
    if (failed(text_member(descriptor, "name", field + ".name", true, text), outcome) ||
        failed(object_member(descriptor, "digest", field + ".digest", true, digest), outcome) ||
        failed(text_member(*digest, "sha256", field + ".digest.sha256", true, sha256), outcome) ||
        failed(object_member(descriptor, "annotations", field + ".annotations", false, annotations),
               outcome)) {
        return outcome;
    }
    if (!lower_hex(sha256, 64)) {
        return field_fault(field + ".digest.sha256", "is not 64 lower-case hexadecimal digits");
    }
    // Looked up without a type check, because text_bytes refuses a twin that is not a string.
    const json* twin = annotations != nullptr ? member(*annotations, "name_hex") : nullptr;
    return text_bytes(text, twin, field + ".name", field + ".annotations.name_hex", name);
}

// A source's resource descriptor: its uri and its gitCommit digest.
InspectOutcome read_source_resource(const json& descriptor, const std::string& field,
                                    ProvenanceSource& source) {
    const json* digest = nullptr;
    InspectOutcome outcome;
    // As in read_file_resource, digest is dereferenced only once the lookup before it has
    // succeeded. The uri is kept as text, with no hexadecimal twin.
    if (failed(text_member(descriptor, "uri", field + ".uri", true, source.uri), outcome) ||
        failed(object_member(descriptor, "digest", field + ".digest", true, digest), outcome) ||
        failed(
            text_member(*digest, "gitCommit", field + ".digest.gitCommit", true, source.git_commit),
            outcome)) {
        return outcome;
    }
    if (!is_git_commit(source.git_commit)) {
        return field_fault(field + ".digest.gitCommit",
                           "is not a git commit (40 or 64 lower-case hexadecimal digits)");
    }
    return outcome_ok();
}

// The path of this object in messages, used whole and as the prefix for the fields inside it.
constexpr char kParameters[] = "predicate.buildDefinition.externalParameters";

// The command of externalParameters: words, their bytes in words_hex, and
// program, the program the first word runs.
InspectOutcome read_command(const json& parameters, ProvenanceRecord& record) {
    const std::string field = std::string(kParameters) + ".words";
    const json* words = nullptr;
    const json* words_hex = nullptr;
    InspectOutcome outcome;
    if (failed(list_member(parameters, "words", field, words), outcome) ||
        failed(typed_member(parameters, "words_hex", field + "_hex", json::value_t::array, false,
                            words_hex),
               outcome)) {
        return outcome;
    }
    // Has to come before the program is worked out, since front() of an empty command is
    // undefined.
    if (words->empty()) {
        return field_fault(field, "is empty: no command");
    }
    // The lists run in parallel, words_hex[i] being the twin of words[i]. Equal lengths are what
    // allow the loop to index both with the same i.
    if (words_hex != nullptr && words_hex->size() != words->size()) {
        return content_fault(field + " and " + field + "_hex differ in length");
    }
    // Cleared because the loop appends; a record used before would otherwise keep its old words in
    // front.
    record.command.clear();
    for (size_t i = 0; i < words->size(); ++i) {
        // Appended, as in build_command.cpp (g++ 12's -Wrestrict at -O3).
        const std::string at = std::string("[").append(std::to_string(i)).append("]");
        const json& word = (*words)[i];
        if (!word.is_string()) {
            return field_fault(field + at, "is not a string");
        }
        std::string bytes;
        if (failed(text_bytes(word.get<std::string>(),
                              words_hex != nullptr ? &(*words_hex)[i] : nullptr, field + at,
                              field + "_hex" + at, bytes),
                   outcome)) {
            return outcome;
        }
        record.command.push_back(bytes);
    }
    // The fault of build_program_of is a usage fault about a typed command; here the word comes
    // from a statement, so it is replaced by a content fault that names the field.
    if (!build_program_of(record.command.front(), record.program).ok()) {
        return field_fault(field + "[0]", "runs neither Vendrak nor Ostrel");
    }
    std::string program;
    if (failed(text_member(parameters, "program", std::string(kParameters) + ".program", true,
                           program),
               outcome)) {
        return outcome;
    }
    // program repeats what the first word already says, and the two must agree: a first word
    // "/opt/bin/Ostrel" needs the program "Ostrel".
    if (program != build_program_name(record.program)) {
        return content_fault(std::string(kParameters) + ".program is \"" + escape_text(program) +
                             "\", but the first word runs " + build_program_name(record.program));
    }
    return outcome_ok();
}

// Splits the one list of the statement into files, kept in record.dependencies, and sources, kept
// in record.sources. Each keeps its own order, but how the two kinds were interleaved is lost.
InspectOutcome read_dependencies(const json& definition, ProvenanceRecord& record) {
    const std::string field = "predicate.buildDefinition.resolvedDependencies";
    const json* dependencies = nullptr;
    InspectOutcome outcome;
    if (failed(list_member(definition, "resolvedDependencies", field, dependencies), outcome)) {
        return outcome;
    }
    record.dependencies.clear();
    record.sources.clear();
    for (size_t i = 0; i < dependencies->size(); ++i) {
        const std::string at = field + "[" + std::to_string(i) + "]";
        const json& dependency = (*dependencies)[i];
        if (!dependency.is_object()) {
            return field_fault(at, "is not an object");
        }
        // Only an entry with a uri and no name is a source. One with both is read as a file, and
        // one with neither is too, which ends in the fault that its name is missing.
        if (member(dependency, "name") == nullptr && member(dependency, "uri") != nullptr) {
            ProvenanceSource source;
            if (failed(read_source_resource(dependency, at, source), outcome)) {
                return outcome;
            }
            record.sources.push_back(source);
            continue;
        }
        ReadInput input;
        if (failed(read_file_resource(dependency, at, input.path, input.sha256), outcome)) {
            return outcome;
        }
        record.dependencies.push_back(input);
    }
    return outcome_ok();
}

// internalParameters and runDetails: only their types are checked, and what
// tsbinfo writes there kept.
InspectOutcome read_details(const json& definition, const json& predicate,
                            ProvenanceRecord& record) {
    const json* internal = nullptr;
    const json* details = nullptr;
    const json* builder = nullptr;
    const json* metadata = nullptr;
    std::string builder_id;
    InspectOutcome outcome;
    // The chain goes from outer to inner objects, so details and builder are set by the time they
    // are dereferenced. internal is optional and needs its own null test. The builder's id must be
    // a string, but its value is dropped.
    if (failed(object_member(definition, "internalParameters",
                             "predicate.buildDefinition.internalParameters", false, internal),
               outcome) ||
        (internal != nullptr &&
         failed(text_member(*internal, "SOURCE_DATE_EPOCH",
                            "predicate.buildDefinition.internalParameters.SOURCE_DATE_EPOCH", false,
                            record.source_date_epoch),
                outcome)) ||
        failed(object_member(predicate, "runDetails", "predicate.runDetails", true, details),
               outcome) ||
        failed(object_member(*details, "builder", "predicate.runDetails.builder", true, builder),
               outcome) ||
        failed(text_member(*builder, "id", "predicate.runDetails.builder.id", true, builder_id),
               outcome) ||
        failed(
            object_member(*details, "metadata", "predicate.runDetails.metadata", false, metadata),
            outcome)) {
        return outcome;
    }
    // The metadata and both of its times are optional, so a statement with only one of them is
    // accepted.
    if (metadata != nullptr) {
        if (failed(text_member(*metadata, "startedOn", "predicate.runDetails.metadata.startedOn",
                               false, record.started_on),
                   outcome) ||
            failed(text_member(*metadata, "finishedOn", "predicate.runDetails.metadata.finishedOn",
                               false, record.finished_on),
                   outcome)) {
            return outcome;
        }
    }
    return outcome_ok();
}

}  // namespace

// Git names an object by 40 digits under SHA-1 and by 64 under SHA-256; abbreviated commits do not
// pass.
bool is_git_commit(const std::string& text) {
    return lower_hex(text, 40) || lower_hex(text, 64);
}

json provenance_statement(const ProvenanceRecord& record) {
    json words = json::array();
    json words_hex = json::array();
    for (const std::string& word : record.command) {
        words.push_back(utf8_text(word));
        // Unlike name_hex, the twin is written for every word, readable or not, which keeps both
        // lists the same length, as read_command demands. The word "-o" has the bytes 2d and 6f
        // there.
        words_hex.push_back(hex_bytes(word));
    }
    json dependencies = json::array();
    // Sources are written without a name, since that is how read_dependencies tells them from
    // files.
    for (const ProvenanceSource& source : record.sources) {
        dependencies.push_back(
            {{"uri", source.uri}, {"digest", {{"gitCommit", source.git_commit}}}});
    }
    for (const ReadInput& input : record.dependencies) {
        dependencies.push_back(resource(input.path, input.sha256));
    }
    json definition = {{"buildType", kProvenanceBuildType},
                       {"externalParameters",
                        {{"program", build_program_name(record.program)},
                         {"words", words},
                         {"words_hex", words_hex}}},
                       {"resolvedDependencies", dependencies}};
    // Left out when empty, which the reader accepts; an empty string in its place would look like
    // a value that was recorded.
    if (!record.source_date_epoch.empty()) {
        definition["internalParameters"] = {{"SOURCE_DATE_EPOCH", record.source_date_epoch}};
    }
    json run_details = {
        {"builder", {{"id", kProvenanceBuilderId}, {"version", {{"tsbinfo", kTsbinfoVersion}}}}}};
    // started_on alone decides for both times, so a finished_on without it is not written.
    if (!record.started_on.empty()) {
        run_details["metadata"] = {{"startedOn", record.started_on},
                                   {"finishedOn", record.finished_on}};
    }
    // nlohmann makes an object of a braced list when each element is a pair that starts with a
    // string. The subject is a list of one, spelled json::array because bare braces around a
    // single json value may be taken as that value itself.
    return {{"_type", kStatementType},
            {"subject", json::array({resource(record.subject, record.subject_sha256)})},
            {"predicateType", kProvenancePredicateType},
            {"predicate", {{"buildDefinition", definition}, {"runDetails", run_details}}}};
}

// Fills record as it goes, so after a fault it may hold some fields of the statement and not
// others; it is to be used only when the outcome is ok.
InspectOutcome read_provenance_statement(const json& statement, ProvenanceRecord& record) {
    // member finds nothing in a value that is not an object, so a statement that is a list or a
    // number ends here too. A _type that is not a string compares unequal and needs no check of
    // its own.
    const json* type = member(statement, "_type");
    if (type == nullptr || *type != kStatementType) {
        return content_fault(std::string("not an in-toto Statement v1 (_type is not ") +
                             kStatementType + ")");
    }
    const json* predicate_type = member(statement, "predicateType");
    if (predicate_type == nullptr || *predicate_type != kProvenancePredicateType) {
        return content_fault(std::string("not SLSA Provenance v1 (predicateType is not ") +
                             kProvenancePredicateType + ")");
    }
    const json* predicate = nullptr;
    const json* definition = nullptr;
    const json* parameters = nullptr;
    std::string build_type;
    InspectOutcome outcome;
    if (failed(object_member(statement, "predicate", "predicate", true, predicate), outcome) ||
        failed(object_member(*predicate, "buildDefinition", "predicate.buildDefinition", true,
                             definition),
               outcome) ||
        failed(text_member(*definition, "buildType", "predicate.buildDefinition.buildType", true,
                           build_type),
               outcome)) {
        return outcome;
    }
    // Checked before externalParameters is read, because in SLSA the build type defines what those
    // parameters mean.
    if (build_type != kProvenanceBuildType) {
        return content_fault(std::string("not a build of tsbinfo's build type (buildType is not ") +
                             kProvenanceBuildType + ")");
    }
    const json* subject = nullptr;
    if (failed(list_member(statement, "subject", "subject", subject), outcome)) {
        return outcome;
    }
    // The record has room for one subject, and this also guarantees that the [0] below exists.
    if (subject->size() != 1) {
        return field_fault("subject", "is not one file");
    }
    if (!(*subject)[0].is_object()) {
        return field_fault("subject[0]", "is not an object");
    }
    // definition and predicate were set by the first chain, and parameters is set by the lookup
    // just before read_command uses it, so these calls cannot be reordered freely.
    if (failed(
            read_file_resource((*subject)[0], "subject[0]", record.subject, record.subject_sha256),
            outcome) ||
        failed(object_member(*definition, "externalParameters", kParameters, true, parameters),
               outcome) ||
        failed(read_command(*parameters, record), outcome) ||
        failed(read_dependencies(*definition, record), outcome) ||
        failed(read_details(*definition, *predicate, record), outcome)) {
        return outcome;
    }
    return outcome_ok();
}
