#include "provenance_statement.h"

#include "source_date_epoch.h"
#include "strict_json.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

namespace {

using nlohmann::json;

// A file's name as a resource descriptor gives it: as text, and its bytes in
// hexadecimal under annotations.name_hex when the text cannot hold them.
json resource(const std::string& name, const std::string& sha256) {
    json descriptor = {{"name", utf8_text(name)}, {"digest", {{"sha256", sha256}}}};
    if (utf8_text(name) != name) {
        descriptor["annotations"] = {{"name_hex", hex_bytes(name)}};
    }
    return descriptor;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool is_sha256(const json& value) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
    if (text.size() != 64) {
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
bool bytes_of_hex(const json& value, std::string& bytes) {
    if (!value.is_string()) {
        return false;
    }
    const std::string& text = value.get_ref<const std::string&>();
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
            byte = byte * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        }
        bytes += static_cast<char>(byte);
    }
    return true;
}

// The object at key of object, or null when object is no object or has none.
const json* member(const json* object, const char* key) {
    if (object == nullptr || !object->is_object()) {
        return nullptr;
    }
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// A resource descriptor's name (its bytes from annotations.name_hex where
// given) and digest. Returns false when it lacks either.
bool read_resource(const json& descriptor, std::string& name, std::string& sha256) {
    const json* text = member(&descriptor, "name");
    const json* digest = member(member(&descriptor, "digest"), "sha256");
    if (text == nullptr || !text->is_string() || digest == nullptr || !is_sha256(*digest)) {
        return false;
    }
    name = text->get<std::string>();
    if (const json* hex = member(member(&descriptor, "annotations"), "name_hex")) {
        if (!bytes_of_hex(*hex, name)) {
            return false;
        }
    }
    sha256 = digest->get<std::string>();
    // A path is handed to open(): a NUL byte would end it early.
    return name.find('\0') == std::string::npos;
}

}  // namespace

json provenance_statement(const ProvenanceRecord& record, std::optional<int64_t> build_time) {
    json words = json::array();
    json words_hex = json::array();
    for (const std::string& word : record.command) {
        words.push_back(utf8_text(word));
        words_hex.push_back(hex_bytes(word));
    }
    json dependencies = json::array();
    for (const ReadInput& input : record.dependencies) {
        dependencies.push_back(resource(input.path, input.sha256));
    }
    json run_details = {{"builder",
                         {{"id", std::string(kProvenanceBuilderId) + "@" + kTsbinfoVersion},
                          {"version", {{"tsbinfo", kTsbinfoVersion}}}}}};
    if (build_time) {
        const std::string time = rfc3339_time(*build_time);
        run_details["metadata"] = {{"startedOn", time}, {"finishedOn", time}};
    }
    return {{"_type", kStatementType},
            {"subject", json::array({resource(record.subject, record.subject_sha256)})},
            {"predicateType", kProvenancePredicateType},
            {"predicate",
             {{"buildDefinition",
               {{"buildType", kProvenanceBuildType},
                {"externalParameters",
                 {{"program", build_program_name(record.program)},
                  {"words", words},
                  {"words_hex", words_hex}}},
                {"resolvedDependencies", dependencies}}},
              {"runDetails", run_details}}}};
}

InspectOutcome read_provenance_statement(const std::string& text, ProvenanceRecord& record) {
    json statement;
    if (InspectOutcome read = read_strict_json(text, statement); !read.ok()) {
        return read;
    }
    const json* type = member(&statement, "_type");
    if (type == nullptr || *type != kStatementType) {
        return content_fault(std::string("not an in-toto Statement v1 (_type is not ") +
                             kStatementType + ")");
    }
    const json* predicate_type = member(&statement, "predicateType");
    if (predicate_type == nullptr || *predicate_type != kProvenancePredicateType) {
        return content_fault(std::string("not SLSA Provenance v1 (predicateType is not ") +
                             kProvenancePredicateType + ")");
    }
    const json* definition = member(member(&statement, "predicate"), "buildDefinition");
    const json* build_type = member(definition, "buildType");
    if (build_type == nullptr || *build_type != kProvenanceBuildType) {
        return content_fault(std::string("not a build of tsbinfo's build type (buildType is not ") +
                             kProvenanceBuildType + ")");
    }
    const json* subject = member(&statement, "subject");
    if (subject == nullptr || !subject->is_array() || subject->size() != 1 ||
        !read_resource((*subject)[0], record.subject, record.subject_sha256)) {
        return content_fault("subject is not one file with a name and a sha256 digest");
    }
    const json* parameters = member(definition, "externalParameters");
    const json* words = member(parameters, "words");
    const json* words_hex = member(parameters, "words_hex");
    if (words == nullptr || !words->is_array() || words->empty()) {
        return content_fault("buildDefinition.externalParameters.words is not a command line");
    }
    record.command.clear();
    for (size_t i = 0; i < words->size(); ++i) {
        const json& word = (*words)[i];
        std::string bytes;
        if (!word.is_string()) {
            return content_fault("buildDefinition.externalParameters.words is not a command line");
        }
        bytes = word.get<std::string>();
        // The bytes of each word, where given, are the word.
        if (words_hex != nullptr && (!words_hex->is_array() || words_hex->size() != words->size() ||
                                     !bytes_of_hex((*words_hex)[i], bytes))) {
            return content_fault(
                "buildDefinition.externalParameters.words_hex does not give each word's bytes");
        }
        if (bytes.find('\0') != std::string::npos) {
            return content_fault("a word of the recorded command holds a NUL byte");
        }
        record.command.push_back(bytes);
    }
    if (!build_program_of(record.command.front(), record.program).ok()) {
        return content_fault("the recorded command runs neither Vendrak nor Ostrel");
    }
    const json* dependencies = member(definition, "resolvedDependencies");
    if (dependencies == nullptr || !dependencies->is_array()) {
        return content_fault("buildDefinition.resolvedDependencies is not a list");
    }
    record.dependencies.clear();
    for (const json& dependency : *dependencies) {
        ReadInput input;
        if (!read_resource(dependency, input.path, input.sha256)) {
            return content_fault("a resolvedDependencies entry lacks a name or a sha256 digest");
        }
        record.dependencies.push_back(input);
    }
    return outcome_ok();
}
