/*
 * Builds the JSON answer to a check of a file against its provenance statement.
 * provenance_check_json sets the digests found beside those recorded and borrows the damage,
 * differences and command from the document that verify_json builds. unsigned_provenance_json
 * gives the same top-level keys with fixed values, having no record or check to draw on. Both add
 * the two paths last, through put_text.
 */
#include "provenance_report.h"

#include "json_report.h"
#include "tsbinfo_version.h"
#include "verify_report.h"

nlohmann::json provenance_check_json(const std::string& path, const std::string& statement,
                                     const ProvenanceRecord& record, const ProvenanceCheck& check,
                                     std::optional<bool> signature_holds) {
    using nlohmann::json;
    // An empty digest means there is none to show, so it becomes null and not an empty string.
    const auto digest = [](const std::string& hex) {
        return hex.empty() ? json(nullptr) : json(hex);
    };
    // Made an array up front: a default json value is null, and a check without dependencies would
    // then give null where a list is expected.
    json dependencies = json::array();
    for (const DependencyCheck& dependency : check.dependencies) {
        json entry = {
            {"state", dependency_state_name(dependency.state)},
            {"sha256", digest(dependency.sha256)},
            {"recorded_sha256", digest(dependency.recorded_sha256)},
            {"error", dependency.state == DependencyState::Missing ? json(dependency.error)
                                                                   : json(nullptr)}};
        put_text(entry, "name", dependency.path);
        dependencies.push_back(entry);
    }
    json sources = json::array();
    for (const ProvenanceSource& source : record.sources) {
        sources.push_back({{"uri", source.uri}, {"gitCommit", source.git_commit}});
    }
    // Being const, verified must hold each key looked up below: nlohmann's const operator[] does
    // not add a missing one, and asking for it is undefined.
    const json verified = verify_json(path, record.command, check.verify);
    json document = {{"schema", kJsonSchema},
                     {"tsbinfo_version", kTsbinfoVersion},
                     {"made_by_recorded_command", check.holds()},
                     {"signature_holds", signature_holds ? json(*signature_holds) : json(nullptr)},
                     {"subject",
                      {{"sha256", check.file_sha256},
                       {"recorded_sha256", record.subject_sha256},
                       {"matches", check.subject_matches}}},
                     {"dependencies", dependencies},
                     {"sources", sources},
                     {"damaged", verified["damaged"]},
                     {"differences", verified["differences"]},
                     {"command", check.command_run ? verified["command"] : json(nullptr)}};
    put_text(document, "file", path);
    put_text(document, "statement", statement);
    return document;
}

nlohmann::json unsigned_provenance_json(const std::string& path, const std::string& statement) {
    using nlohmann::json;
    // null marks what was not examined, while the lists stay real lists, so a consumer can loop
    // over them in either document.
    json document = {{"schema", kJsonSchema},
                     {"tsbinfo_version", kTsbinfoVersion},
                     {"made_by_recorded_command", false},
                     {"signature_holds", false},
                     {"subject", nullptr},
                     {"dependencies", json::array()},
                     {"sources", json::array()},
                     {"damaged", nullptr},
                     {"differences", json::array()},
                     {"command", nullptr}};
    put_text(document, "file", path);
    put_text(document, "statement", statement);
    return document;
}
