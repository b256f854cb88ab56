// tsbinfo --verify FILE -- COMMAND, run as a process on sets built by the real
// Vendrak. Each row changes one input (or the command) after the build and
// checks the answer against --diff of FILE and what the real program makes
// from the same command, and that the directory is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "network_info_texts.h"
#include "sha256.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

std::string digest(const Bytes& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

std::string hex_byte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A firmware image for target 4, another for target 8 and weights that take
// two packages, as set.tsb in dir.
const Bytes kFirmware = pattern_bytes(100, 80);
const Bytes kWeights = pattern_bytes(1100000, 81);

std::string build_verified_set(const TempDir& dir) {
    return build_set(dir, {"verify",
                           {{4, kFirmware, 0x100, "FW-1"},
                            {8, pattern_bytes(64, 82), 0x200, ""},
                            {16, kWeights, 0x80000000, "NET"}},
                           "RGB",
                           "PKT-1"});
}

// The command that built set.tsb, with the -o value given.
std::vector<std::string> vendrak_command(const std::string& output,
                                         const std::string& packet_version = "PKT-1") {
    return {"Vendrak", "-r", "network_info.txt", "-v", packet_version, "-o", output, "params.txt"};
}

std::vector<std::string> verify_args(const std::vector<std::string>& command, bool json = false) {
    std::vector<std::string> args = {"--verify", "set.tsb"};
    if (json) {
        args.push_back("--json");
    }
    args.push_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

void flip_byte(const std::string& path, size_t offset) {
    Bytes bytes = read_file(path);
    bytes[offset] ^= 0x5A;
    write_file(path, bytes);
}

struct VerifyRow {
    std::string name;
    // Changes the inputs in dir after set.tsb was built.
    std::function<void(const TempDir&)> change;
    // The command, with its -o value given (the real set's name, so that a
    // run that did not ignore it would replace set.tsb).
    std::function<std::vector<std::string>(const std::string& output)> command;
    int exit_status;
    // Lines standard output must hold (besides matching --diff).
    std::vector<std::string> lines;
};

void PrintTo(const VerifyRow& row, std::ostream* out) {
    *out << row.name;
}

// The size of set.tsb as build_verified_set makes it.
constexpr size_t kVerifiedSetSize = 1102124;

std::string offset_text(size_t offset) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu (0x%zX)", offset, offset);
    return text;
}

// set.tsb with one byte changed after the build, compared with what its own
// command makes: the damage --check names and the first differing byte.
VerifyRow changed_file_row(const std::string& name, size_t offset, size_t damage_offset,
                           const std::string& damage) {
    const std::string size = std::to_string(kVerifiedSetSize);
    return {name,
            [offset](const TempDir& dir) {
                ASSERT_EQ(read_file(dir.path("set.tsb")).size(), kVerifiedSetSize);
                flip_byte(dir.path("set.tsb"), offset);
            },
            [](const std::string& output) { return vendrak_command(output); },
            1,
            {"A: damaged: offset " + offset_text(damage_offset) + ": " + damage,
             "file: first difference at byte " + offset_text(offset) +
                 ", in what is not compared above; sizes " + size + " -> " + size}};
}

std::vector<VerifyRow> verify_rows() {
    Bytes changed_firmware = kFirmware;
    changed_firmware[7] ^= 0x5A;
    Bytes changed_weights = kWeights;
    changed_weights[1050000] ^= 0x5A;
    return {
        {"own_command",
         [](const TempDir&) {},
         [](const std::string& output) { return vendrak_command(output); },
         0,
         {"set.tsb: made by this command"}},
        {"firmware_byte",
         [](const TempDir& dir) { flip_byte(dir.path("image0.bin"), 7); },
         [](const std::string& output) { return vendrak_command(output); },
         1,
         {"image 0x04: sha256 " + digest(kFirmware) + " -> " + digest(changed_firmware),
          "image 0x04: first difference at byte 7 (0x7): " + hex_byte(kFirmware[7]) + " -> " +
              hex_byte(changed_firmware[7])}},
        {"packet_version",
         [](const TempDir&) {},
         [](const std::string& output) { return vendrak_command(output, "PKT-2"); },
         1,
         {"packet version: \"PKT-1\" -> \"PKT-2\""}},
        {"weights_byte",
         [](const TempDir& dir) { flip_byte(dir.path("image2.bin"), 1050000); },
         [](const std::string& output) { return vendrak_command(output); },
         1,
         {"weights: sha256 " + digest(kWeights) + " -> " + digest(changed_weights),
          "weights: first difference at byte 1050000 (0x100590): " + hex_byte(kWeights[1050000]) +
              " -> " + hex_byte(changed_weights[1050000])}},
        {"network_info",
         [](const TempDir& dir) {
             write_text(dir.path("network_info.txt"), network_info_with_format("Y"));
         },
         [](const std::string& output) { return vendrak_command(output); },
         1,
         {"register 1 (0xD750, mode): val 0x00000002 -> 0x00000001",
          "network_info.txt: inputTensorFormat: RGB -> Y"}},
        // Ostrel on the package file and network_info.txt that --extract
        // took out of set.tsb makes the same bytes.
        {"ostrel_from_extracted_lvq",
         [](const TempDir& dir) {
             const ProcessResult extracted = run_tsbinfo({"--extract", "un", "set.tsb"}, dir.root);
             ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
         },
         [](const std::string& output) {
             return std::vector<std::string>{
                 "Ostrel", "-r", "un/network_info.txt", "-o", output + ".tsb", "un/packages.lvq"};
         },
         0,
         {"set.tsb: made by this command"}},
        // The first byte, a byte of each word of the first package header
        // (stored word-reversed) and the last byte of the file.
        changed_file_row("file_byte_0", 0, 0, "package 1: the magic is not \"4649\""),
        changed_file_row("file_download_size", 5, 4,
                         "package 1: download_size 5636032 does not match the package: its "
                         "PackageEnd stands at offset 1048544, so download_size should be "
                         "1048512"),
        changed_file_row("file_current_num", 10, 10, "package 1: current_num is 23041"),
        changed_file_row("file_hdr_flag", 15, 15, "package 1: hdr_flag is 91, expected 1"),
        changed_file_row("file_header_word_4", 17, 17,
                         "package 1 header: reserved byte 18 holds 0x5A instead of 0"),
        changed_file_row("file_header_word_5", 22, 22,
                         "package 1 header: reserved byte 21 holds 0x5A instead of 0"),
        changed_file_row("file_header_word_6", 27, 27,
                         "package 1 header: reserved byte 24 holds 0x5A instead of 0"),
        changed_file_row("file_header_word_7", 28, 28,
                         "package 1 header: reserved byte 31 holds 0x5A instead of 0"),
        changed_file_row("file_last_byte", kVerifiedSetSize - 1, kVerifiedSetSize - 1,
                         "trailer: the pad byte after the name of the end-of-archive record is "
                         "0x5A instead of 0"),
    };
}

class VerifyTableTest : public ::testing::TestWithParam<VerifyRow> {};

// The answer, its exit status and its lines; the same lines and status as
// --diff of FILE and the file the real program makes from the same command
// (into another folder); the command's messages not shown; nothing written.
TEST_P(VerifyTableTest, AnswersAsDiffDoesAndWritesNothing) {
    const VerifyRow& row = GetParam();
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    row.change(dir);

    const auto before = directory_snapshot(dir.root);
    const ProcessResult verified = run_tsbinfo(verify_args(row.command("set")), dir.root);
    EXPECT_EQ(directory_snapshot(dir.root), before) << "the run wrote into its folder";
    EXPECT_EQ(verified.exit_status, row.exit_status) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
    const std::vector<std::string> lines = lines_of(verified.out);
    for (const std::string& line : row.lines) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "missing: " << line << "\nin:\n"
            << verified.out;
    }

    // The real program, run as a build script runs it, into another folder.
    TempDir other;
    std::vector<std::string> command = row.command(other.path("made"));
    const std::string program = command.front() == "Vendrak" ? VENDRAK_BIN : OSTREL_BIN;
    const ProcessResult built = run_process(program, command, dir.root);
    ASSERT_EQ(built.exit_status, 0) << built.out << built.err;
    // Both commands name other/made.tsb.
    const std::string made = other.path("made.tsb");
    const ProcessResult diff = run_tsbinfo({"--diff", "set.tsb", made}, dir.root);
    EXPECT_EQ(diff.exit_status, row.exit_status) << diff.err;
    if (row.exit_status == 0) {
        EXPECT_EQ(verified.out, "set.tsb: made by this command\n");
        EXPECT_EQ(diff.out, "");
    } else {
        EXPECT_EQ(verified.out, diff.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, VerifyTableTest, ::testing::ValuesIn(verify_rows()),
                         [](const auto& info) { return info.param.name; });

// A command that fails: its messages and verdict line, each on its stream, as
// the program run on its own prints them, then tsbinfo's line; exit 2.
TEST(VerifyTest, AFailingCommandShowsItsMessages) {
    struct Failing {
        std::string name;
        std::vector<std::string> command;
    };
    const std::vector<Failing> rows = {
        {"missing network_info.txt",
         {"Vendrak", "-r", "missing.txt", "-v", "PKT-1", "-o", "set", "params.txt"}},
        {"bad parameter file", {"Vendrak", "-r", "network_info.txt", "-o", "set", "image0.bin"}},
        {"missing package file",
         {"./Ostrel", "-r", "network_info.txt", "-o", "set.tsb", "missing.lvq"}},
        {"bad option", {"Vendrak", "-q", "params.txt"}},
        // Ostrel stops at the first word that is not an option: the options
        // after the input break its word count.
        {"option after the input",
         {"Ostrel", "set.lvq", "-r", "network_info.txt", "-o", "set.tsb"}},
        // Refusals of the -o name, made without creating anything.
        {"output is the parameter file",
         {"Vendrak", "-r", "network_info.txt", "-v", "PKT-1", "-o", "params", "params.tsb"}},
        {"output is network_info.txt",
         {"Ostrel", "-r", "network_info.txt", "-o", "network_info.txt", "un/packages.lvq"}},
        {"output is ./network_info.txt",
         {"Ostrel", "-r", "network_info.txt", "-o", "./network_info.txt", "un/packages.lvq"}},
        {"output in a missing folder",
         {"Vendrak", "-r", "network_info.txt", "-o", "no/set", "params.txt"}},
    };
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    write_file(dir.path("params.tsb"), read_file(dir.path("params.txt")));
    ASSERT_EQ(run_tsbinfo({"--extract", "un", "set.tsb"}, dir.root).exit_status, 0);
    for (const Failing& row : rows) {
        SCOPED_TRACE(row.name);
        const auto before = directory_snapshot(dir.root);
        const ProcessResult verified = run_tsbinfo(verify_args(row.command), dir.root);
        EXPECT_EQ(directory_snapshot(dir.root), before);
        const std::string program =
            row.command.front().find("Vendrak") != std::string::npos ? VENDRAK_BIN : OSTREL_BIN;
        const ProcessResult own = run_process(program, row.command, dir.root);
        ASSERT_EQ(own.exit_status, 1);
        ASSERT_NE(own.out, "");
        EXPECT_EQ(verified.exit_status, 2);
        EXPECT_EQ(verified.out, own.out);
        EXPECT_EQ(verified.err, own.err + "tsbinfo: the command failed\n");
    }
}

// An Ostrel output whose first package cannot be read (the magic, then
// arbitrary bytes): equal bytes are made by the command; one byte changed is
// a difference at that byte, exit 1, as the bytes are all that can be compared.
TEST(VerifyTest, AnUnreadableFileIsComparedByItsBytes) {
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    Bytes lvq = {'4', '6', '4', '9'};
    const Bytes rest = pattern_bytes(2044, 83);
    lvq.insert(lvq.end(), rest.begin(), rest.end());
    write_file(dir.path("cut.lvq"), lvq);
    const std::vector<std::string> command = {"Ostrel", "-r",      "network_info.txt",
                                              "-o",     "cut.tsb", "cut.lvq"};
    ASSERT_EQ(run_process(OSTREL_BIN, command, dir.root).exit_status, 0);
    std::vector<std::string> args = {"--verify", "cut.tsb", "--"};
    args.insert(args.end(), command.begin(), command.end());

    const ProcessResult same = run_tsbinfo(args, dir.root);
    EXPECT_EQ(same.exit_status, 0) << same.err;
    EXPECT_EQ(same.out, "cut.tsb: made by this command\n");
    EXPECT_EQ(same.err, "");

    flip_byte(dir.path("cut.tsb"), 300);
    const size_t size = read_file(dir.path("cut.tsb")).size();
    const ProcessResult changed = run_tsbinfo(args, dir.root);
    EXPECT_EQ(changed.exit_status, 1) << changed.err;
    EXPECT_EQ(changed.out,
              "file: first difference at byte 300 (0x12C), in what is not compared "
              "above; sizes " +
                  std::to_string(size) + " -> " + std::to_string(size) + "\n");
    EXPECT_EQ(changed.err, "");

    // Cut short: the first byte past the end of the shorter file.
    Bytes cut = read_file(dir.path("cut.tsb"));
    cut.resize(1000);
    write_file(dir.path("cut.tsb"), cut);
    const ProcessResult shorter = run_tsbinfo(args, dir.root);
    EXPECT_EQ(shorter.exit_status, 1) << shorter.err;
    EXPECT_NE(shorter.out.find("sizes 1000 -> " + std::to_string(size)), std::string::npos)
        << shorter.out;
}

// --json: one document whether the file was made by the command, differs, or
// the command fails; the differences as --diff --json gives them.
TEST(VerifyTest, JsonDocuments) {
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());

    const ProcessResult same = run_tsbinfo(verify_args(vendrak_command("set"), true), dir.root);
    EXPECT_EQ(same.exit_status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    const json same_doc = json::parse(same.out);
    // The keys the manual lists, and no others.
    std::vector<std::string> keys;
    for (const auto& item : same_doc.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"command", "damaged", "differences", "file", "file_hex",
                                        "made_by_command", "schema", "tsbinfo_version"}));
    EXPECT_EQ(same_doc["file"], "set.tsb");
    EXPECT_TRUE(same_doc["made_by_command"].get<bool>());
    EXPECT_EQ(same_doc["differences"], json::array());
    EXPECT_EQ(same_doc["damaged"], json({{"a", nullptr}, {"b", nullptr}}));
    json words_hex = json::array();
    for (const std::string& word : vendrak_command("set")) {
        words_hex.push_back(hex_of(word));
    }
    const json expected_command = {{"words", vendrak_command("set")},
                                   {"words_hex", words_hex},
                                   {"program", "Vendrak"},
                                   {"exit_status", 0},
                                   {"verdict", nullptr},
                                   {"stdout", ""},
                                   {"stdout_hex", ""},
                                   {"stderr", kLoaderNotice},
                                   {"stderr_hex", hex_of(kLoaderNotice)}};
    EXPECT_EQ(same_doc["command"], expected_command);

    // A weights byte changed: the differences of --diff --json.
    flip_byte(dir.path("image2.bin"), 1050000);
    const auto before = directory_snapshot(dir.root);
    const ProcessResult differs = run_tsbinfo(verify_args(vendrak_command("set"), true), dir.root);
    EXPECT_EQ(directory_snapshot(dir.root), before);
    EXPECT_EQ(differs.exit_status, 1) << differs.err;
    EXPECT_EQ(differs.err, "");
    const json differs_doc = json::parse(differs.out);
    EXPECT_FALSE(differs_doc["made_by_command"].get<bool>());
    TempDir other;
    ASSERT_EQ(run_process(VENDRAK_BIN, vendrak_command(other.path("made")), dir.root).exit_status,
              0);
    const json diff_doc = json::parse(
        run_tsbinfo({"--json", "--diff", "set.tsb", other.path("made.tsb")}, dir.root).out);
    ASSERT_EQ(differs_doc["differences"].size(), 2u);
    EXPECT_EQ(differs_doc["differences"], diff_doc["differences"]);
    EXPECT_EQ(differs_doc["command"]["exit_status"], 0);

    // The command fails: its messages in the document, tsbinfo's line on
    // standard error.
    const std::vector<std::string> failing = {"Vendrak", "-r", "missing.txt", "params.txt"};
    const ProcessResult failed = run_tsbinfo(verify_args(failing, true), dir.root);
    EXPECT_EQ(failed.exit_status, 2);
    EXPECT_EQ(failed.err, "tsbinfo: the command failed\n");
    const json failed_doc = json::parse(failed.out);
    const ProcessResult own = run_process(VENDRAK_BIN, failing, dir.root);
    EXPECT_FALSE(failed_doc["made_by_command"].get<bool>());
    EXPECT_EQ(failed_doc["differences"], json::array());
    EXPECT_EQ(failed_doc["command"]["exit_status"], 1);
    EXPECT_EQ(failed_doc["command"]["verdict"], "Parameter File Error");
    EXPECT_EQ(failed_doc["command"]["stdout"], own.out);
    EXPECT_EQ(failed_doc["command"]["stderr"], own.err);
}

// Command lines that cannot be verified: one line on standard error, exit 2,
// nothing on standard output.
TEST(VerifyTest, CommandLinesThatCannotBeRun) {
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    const std::string help = "Try 'tsbinfo --help'.\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"--verify", "set.tsb", "--", "cat", "set.tsb"},
         "tsbinfo: 'cat' is neither Vendrak nor Ostrel (nor a path to one of them)\n"},
        {{"--verify", "set.tsb", "--", "Vendrak.sh", "-r", "x", "p"},
         "tsbinfo: 'Vendrak.sh' is neither Vendrak nor Ostrel (nor a path to one of them)\n"},
        {{"--verify", "set.tsb", "--"},
         "tsbinfo: --verify needs the command after '--': tsbinfo --verify FILE -- COMMAND...\n" +
             help},
        {{"--verify", "set.tsb", "Vendrak", "params.txt"},
         "tsbinfo: --verify needs the command after '--': tsbinfo --verify FILE -- COMMAND...\n" +
             help},
        {{"--verify", "set.tsb", "other.tsb", "--", "Vendrak", "params.txt"},
         "tsbinfo: --verify takes one FILE, and the command after '--'\n" + help},
        {{"--verify", "-", "--", "Vendrak", "params.txt"},
         "tsbinfo: --verify reads FILE by name, not from standard input\n" + help},
        {{"--check", "--verify", "set.tsb", "--", "Vendrak", "params.txt"},
         "tsbinfo: --verify cannot be combined with --check\n" + help},
        {{"--verify", "set.tsb", "--target", "4", "--", "Vendrak", "params.txt"},
         "tsbinfo: --verify cannot be combined with --target\n" + help},
        {{"--diff", "--verify", "set.tsb", "--", "Vendrak", "params.txt"},
         "tsbinfo: --verify cannot be combined with --diff\n" + help},
        {{"--verify", "set.tsb", "--", "Vendrak", "--version"},
         "tsbinfo: the command makes no file (it asks only for the version or the usage "
         "text)\n"},
        {{"--verify", "missing.tsb", "--", "Vendrak", "-r", "network_info.txt", "params.txt"},
         "tsbinfo: missing.tsb: cannot open: No such file or directory\n"},
        {{"--verify", ".", "--", "Vendrak", "-r", "network_info.txt", "params.txt"},
         "tsbinfo: .: is a directory\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.err);
        const auto before = directory_snapshot(dir.root);
        const ProcessResult result = run_tsbinfo(row.args, dir.root);
        EXPECT_EQ(directory_snapshot(dir.root), before);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
    }
}

// Standard output closed: the command's messages are collected in memory
// all the same, and the answer is the exit status.
TEST(VerifyTest, ClosedStandardOutputStillAnswers) {
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    const ProcessResult same = run_shell(
        "tsbinfo --verify set.tsb -- Vendrak -r network_info.txt -v PKT-1 -o set params.txt >&-",
        dir.root);
    EXPECT_EQ(same.exit_status, 0) << same.err;
    EXPECT_EQ(same.err, "");
    const ProcessResult differs = run_shell(
        "tsbinfo --verify set.tsb -- Vendrak -r network_info.txt -v PKT-2 -o set params.txt >&-",
        dir.root);
    EXPECT_EQ(differs.exit_status, 1) << differs.err;
    // Standard error closed alike: nothing is lost but tsbinfo's own lines.
    const ProcessResult no_err = run_shell(
        "tsbinfo --verify set.tsb -- Vendrak -r network_info.txt -v PKT-1 -o set params.txt 2>&-",
        dir.root);
    EXPECT_EQ(no_err.exit_status, 0);
    EXPECT_EQ(no_err.out, "set.tsb: made by this command\n");
}

// Words after "--" are the command's even when they look like tsbinfo's
// options, and a program named by a path is run with that path as its name.
TEST(VerifyTest, TheCommandKeepsItsWords) {
    TempDir dir;
    ASSERT_FALSE(build_verified_set(dir).empty());
    // --json and -c after "--" belong to Vendrak, which refuses them.
    const ProcessResult refused =
        run_tsbinfo({"--verify", "set.tsb", "--", "/usr/bin/Vendrak", "--json", "-c"}, dir.root);
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_EQ(refused.out.rfind("Usage", 0), 0u) << refused.out;
    EXPECT_NE(refused.err.find("/usr/bin/Vendrak: unrecognized option '--json'"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("tsbinfo: the command failed\n"), std::string::npos);
}

}  // namespace
