#include "verify_report.h"

#include "run_status.h"
#include "text_escape.h"
#include "tsb_diff_report.h"
#include "utf8_text.h"

nlohmann::json verify_json(const std::string& path, const std::vector<std::string>& command,
                           const VerifyResult& result) {
    using nlohmann::json;
    const json compared =
        diff_json(path, "", result.damage_file, result.damage_made, result.differences);
    json words = json::array();
    for (const std::string& word : command) {
        words.push_back(utf8_text(word));
    }
    const char* verdict = run_status_verdict(result.command.status);
    return {{"file", escape_text(path)},
            {"made_by_command", result.made_by_command()},
            {"damaged", compared["damaged"]},
            {"differences", compared["differences"]},
            {"command",
             {{"words", words},
              {"program", build_program_name(result.command.program)},
              {"exit_status", result.command.exit_status},
              {"verdict", verdict == nullptr ? json(nullptr) : json(verdict)},
              {"stdout", utf8_text(result.command.out)},
              {"stderr", utf8_text(result.command.err)}}}};
}
