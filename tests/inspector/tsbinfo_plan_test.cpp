// tsbinfo --plan -- COMMAND, run as a process: the report of what a Vendrak
// or Ostrel command would make is the report of the file the real program
// writes, and nothing in the folder changes; a failing command gives the
// program's own messages and exit 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "tsb_sets.h"

namespace {

using nlohmann::json;

// Every file under root with its bytes.
std::map<std::string, Bytes> snapshot(const std::string& root) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        files[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : Bytes();
    }
    return files;
}

std::vector<std::string> plan_args(const std::vector<std::string>& command, bool json = false) {
    std::vector<std::string> args = {"--plan"};
    if (json) {
        args.push_back("--json");
    }
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The text report with the file's name in its first line taken out.
std::string without_name(const std::string& report, const std::string& name) {
    const std::string first = "file " + name + ": ";
    EXPECT_EQ(report.rfind(first, 0), 0u) << report.substr(0, 100);
    return report.substr(std::min(first.size(), report.size()));
}

json without_name(json document) {
    document.erase("file");
    document.erase("file_hex");
    return document;
}

TEST(PlanTest, ReportsWhatTheCommandWouldMakeAndWritesNothing) {
    TempDir dir;
    const Bytes params = read_file(EXAMPLES_DIR "/params.txt");
    const std::string tsb = build_example(dir, std::string(params.begin(), params.end()));
    ASSERT_FALSE(tsb.empty());
    ASSERT_EQ(run_tsbinfo({"--extract", "unpacked", "network.tsb"}, dir.root).exit_status, 0);
    const std::string real_text = run_tsbinfo({"network.tsb"}, dir.root).out;
    const json real_json = json::parse(run_tsbinfo({"--json", "network.tsb"}, dir.root).out);

    // Each command names network.tsb as its output, which exists: a run that
    // wrote would replace it.
    const std::vector<std::string> commands[] = {
        {"Vendrak", "-r", "network_info.txt", "-v", "EXAMPLE-1", "params.txt"},
        {"Ostrel", "-r", "unpacked/network_info.txt", "-o", "network.tsb", "unpacked/packages.lvq"},
    };
    const std::map<std::string, Bytes> before = snapshot(dir.root);
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const ProcessResult text = run_tsbinfo(plan_args(command), dir.root);
        EXPECT_EQ(text.exit_status, 0) << text.err;
        EXPECT_EQ(without_name(text.out, "(planned)"), without_name(real_text, "network.tsb"));
        // The program's own messages go to standard error.
        EXPECT_NE(text.err.find("[DNN_LOADER] set nw info from file"), std::string::npos)
            << text.err;

        const ProcessResult document = run_tsbinfo(plan_args(command, true), dir.root);
        EXPECT_EQ(document.exit_status, 0) << document.err;
        const json planned = json::parse(document.out);
        EXPECT_EQ(planned["file"], "(planned)");
        EXPECT_EQ(without_name(planned), without_name(real_json));
        EXPECT_EQ(document.err, text.err);
    }
    EXPECT_EQ(snapshot(dir.root), before);
}

// A command that fails: what the real program prints, each stream as it
// prints it, then tsbinfo's line; exit 2, and nothing written.
TEST(PlanTest, FailingCommandGivesItsOwnMessages) {
    TempDir dir;
    const Bytes params = read_file(EXAMPLES_DIR "/params.txt");
    ASSERT_FALSE(build_example(dir, std::string(params.begin(), params.end())).empty());
    write_text(dir.path("missing.txt"), "[IMAGE_FILE]\ntarget_id: 4\nfile_name: nowhere.bin\n");
    const std::vector<std::string> commands[] = {
        {"Vendrak", "-r", "network_info.txt", "-o", "made", "missing.txt"},
        {"Vendrak", "-r", "nowhere.txt", "-o", "made", "params.txt"},
        {"Vendrak", "-Z", "params.txt"},
        {"Ostrel", "-r", "network_info.txt", "-o", "made.tsb", "params.txt"},
    };
    const std::map<std::string, Bytes> before = snapshot(dir.root);
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[1] + " " + command.back());
        const ProcessResult planned = run_tsbinfo(plan_args(command), dir.root);
        EXPECT_EQ(snapshot(dir.root), before);
        const ProcessResult real =
            run_process(command[0] == "Vendrak" ? VENDRAK_BIN : OSTREL_BIN, command, dir.root);
        ASSERT_EQ(real.exit_status, 1);
        EXPECT_EQ(planned.exit_status, 2);
        EXPECT_EQ(planned.out, real.out);
        EXPECT_EQ(planned.err, real.err + "tsbinfo: the command failed\n");
    }
}

// With standard output closed the command's messages are collected all the
// same: the report goes nowhere, the answer is the exit status, and nothing is
// written.
TEST(PlanTest, ClosedStandardOutputStillAnswers) {
    TempDir dir;
    const Bytes params = read_file(EXAMPLES_DIR "/params.txt");
    ASSERT_FALSE(build_example(dir, std::string(params.begin(), params.end())).empty());
    const std::map<std::string, Bytes> before = snapshot(dir.root);
    const ProcessResult result = run_shell(
        "tsbinfo --plan -- Vendrak -r network_info.txt -v EXAMPLE-1 params.txt >&-", dir.root);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err.find("tsbinfo:"), std::string::npos) << result.err;
    EXPECT_EQ(snapshot(dir.root), before);
}

TEST(PlanTest, CommandLinesItRefuses) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string needs =
        "--plan needs the command after '--': tsbinfo --plan [--json] -- COMMAND...";
    const Row rows[] = {
        {{"--plan"}, needs},
        {{"--plan", "--"}, needs},
        {{"--plan", "Vendrak", "params.txt"}, needs},
        {{"--plan", "set.tsb", "--", "Vendrak"},
         "--plan takes no FILE, only the command after '--'"},
        {{"--plan", "--check", "--", "Vendrak"}, "--plan cannot be combined with --check"},
        {{"--plan", "--sbom", "--", "Vendrak"}, "--plan cannot be combined with --sbom"},
        {{"--plan", "--verify", "set.tsb", "--", "Vendrak"},
         "--plan cannot be combined with --verify"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = run_tsbinfo(row.args);
        EXPECT_EQ(result.exit_status, 2) << row.message;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tsbinfo: " + row.message + "\nTry 'tsbinfo --help'.\n");
    }
    // A command that is neither program, or that makes no file.
    const ProcessResult other = run_tsbinfo(plan_args({"ls", "-l"}));
    EXPECT_EQ(other.exit_status, 2);
    EXPECT_EQ(other.err,
              "tsbinfo: 'ls' is neither Vendrak nor Ostrel (nor a path to one of them)\n");
    const ProcessResult version = run_tsbinfo(plan_args({"Vendrak", "-V"}));
    EXPECT_EQ(version.exit_status, 2);
    EXPECT_EQ(version.err,
              "tsbinfo: the command makes no file (it asks only for the version or the usage "
              "text)\n");
}

}  // namespace
