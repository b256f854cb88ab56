/*
 * Turns the result of one verification into a single JSON document: the diff report supplies the
 * damage and the differences, and the command's words, exit status, verdict and captured output
 * are added beside them.
 */
#include "verify_report.h"

#include "json_report.h"
#include "run_status.h"
#include "tsb_diff_report.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

nlohmann::json verify_json(const std::string& path, const std::vector<std::string>& command,
                           const VerifyResult& result) {
    using nlohmann::json;
    const json compared =
        diff_json(path, "", result.damage_file, result.damage_made, result.differences);
    json words = json::array();
    json words_hex = json::array();
    for (const std::string& word : command) {
        words.push_back(utf8_text(word));
        words_hex.push_back(hex_bytes(word));
    }
    // A null verdict is turned into JSON null by hand below, since no string can be built from a
    // null pointer.
    const char* verdict = run_status_verdict(result.command.status);
    json run = {{"words", words},
                {"words_hex", words_hex},
                {"program", build_program_name(result.command.program)},
                {"exit_status", result.command.exit_status},
                {"verdict", verdict == nullptr ? json(nullptr) : json(verdict)}};
    put_text(run, "stdout", result.command.out);
    put_text(run, "stderr", result.command.err);
    // made_by_command is also false when nothing was compared; verify_file then adds no
    // differences, which tells that case from a mismatch.
    json document = {{"schema", kJsonSchema},
                     {"tsbinfo_version", kTsbinfoVersion},
                     {"made_by_command", result.made_by_command()},
                     {"damaged", compared["damaged"]},
                     {"differences", compared["differences"]},
                     {"command", run}};
    put_text(document, "file", path);
    return document;
}
