// What --extract may and may not do to the files around it: existing names
// stop it unless --force, --force replaces directory entries and never writes
// through them, the file being read is never replaced, the printed lines carry
// no control characters while the commands still run, a damaged file gives
// its intact images, and a standard output that cannot be written ends every
// action with exit status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "shell_quote.h"
#include "tsb_sets.h"

namespace {

// Every file an extraction of the set below writes.
const char* const kExtractedNames[] = {"packages.lvq", "target_0x04.bin",  "weights.bin",
                                       "vsr820_regs",  "network_info.txt", "params.txt"};

SetRecipe small_set() {
    return {"small",
            {{4, pattern_bytes(700, 60), 0x100, "FW"}, {16, pattern_bytes(3000, 61), 0, "NET"}},
            "RGB",
            "EX-1"};
}

// Whether every byte is printable ASCII or a line feed.
bool plain_lines(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte != '\n' && (byte < 0x20 || byte > 0x7E)) {
            return false;
        }
    }
    return true;
}

TEST(ExtractSafetyTest, ExistingFilesStopTheRunWithoutForce) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, small_set()).empty());
    for (const char* name : kExtractedNames) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dir.path("out"));
        mkdir(dir.path("out").c_str(), 0755);
        write_text(dir.path("out/") + name, "mine\n");
        const ProcessResult result = run_tsbinfo({"-x", "out", "set.tsb"}, dir.root);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "tsbinfo: out/" + std::string(name) + " exists; use --force to replace it\n");
        const std::map<std::string, std::string> expected = {{name, "file:mine\n"}};
        EXPECT_EQ(directory_snapshot(dir.path("out")), expected);
    }
}

// With --force, a symlink (to a file, to a directory, dangling), a hard link
// and a FIFO in DIR are replaced by the extracted files; what they lead to
// stays as it was.
TEST(ExtractSafetyTest, ForceReplacesEntriesAndNothingOutsideChanges) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, small_set()).empty());
    const ProcessResult reference = run_tsbinfo({"-x", "ref", "set.tsb"}, dir.root);
    ASSERT_EQ(reference.exit_status, 0) << reference.err;

    mkdir(dir.path("outside").c_str(), 0755);
    mkdir(dir.path("outside/sub").c_str(), 0755);
    write_text(dir.path("outside/target.txt"), "target\n");
    write_text(dir.path("outside/linked.txt"), "linked\n");
    mkdir(dir.path("out").c_str(), 0755);
    ASSERT_EQ(symlink("../outside/target.txt", dir.path("out/target_0x04.bin").c_str()), 0);
    ASSERT_EQ(link(dir.path("outside/linked.txt").c_str(), dir.path("out/packages.lvq").c_str()),
              0);
    ASSERT_EQ(mkfifo(dir.path("out/weights.bin").c_str(), 0644), 0);
    ASSERT_EQ(symlink("../outside/created.txt", dir.path("out/params.txt").c_str()), 0);
    ASSERT_EQ(symlink("../outside/sub", dir.path("out/network_info.txt").c_str()), 0);
    write_text(dir.path("out/vsr820_regs"), "old\n");
    const auto outside = directory_snapshot(dir.path("outside"));

    const ProcessResult result = run_tsbinfo({"--force", "-x", "out", "set.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(directory_snapshot(dir.path("outside")), outside);
    EXPECT_EQ(directory_snapshot(dir.path("out")), directory_snapshot(dir.path("ref")));
    struct stat linked {};
    ASSERT_EQ(stat(dir.path("outside/linked.txt").c_str(), &linked), 0);
    EXPECT_EQ(linked.st_nlink, 1u);
}

struct Refusal {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;
    const char* err;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

const Refusal kRefusals[] = {
    {"input_under_an_extracted_name",
     [](const TempDir& dir) {
         mkdir(dir.path("out").c_str(), 0755);
         std::filesystem::copy_file(dir.path("set.tsb"), dir.path("out/packages.lvq"));
     },
     {"--force", "-x", "out", "out/packages.lvq"},
     "tsbinfo: out/packages.lvq is the file being read; it is never replaced\n"},
    {"hard_link_of_the_input",
     [](const TempDir& dir) {
         mkdir(dir.path("out").c_str(), 0755);
         link(dir.path("set.tsb").c_str(), dir.path("out/params.txt").c_str());
     },
     {"--force", "-x", "out", "set.tsb"},
     "tsbinfo: out/params.txt is the file being read; it is never replaced\n"},
    {"directory_in_the_way",
     [](const TempDir& dir) {
         mkdir(dir.path("out").c_str(), 0755);
         mkdir(dir.path("out/weights.bin").c_str(), 0755);
     },
     {"--force", "-x", "out", "set.tsb"},
     "tsbinfo: out/weights.bin is a directory; it cannot be replaced\n"},
    {"dir_is_a_file",
     [](const TempDir& dir) { write_text(dir.path("out"), "x"); },
     {"-x", "out", "set.tsb"},
     "tsbinfo: out is not a directory\n"},
    {"existing_symlink_without_force",
     [](const TempDir& dir) {
         mkdir(dir.path("out").c_str(), 0755);
         symlink("../nowhere", dir.path("out/vsr820_regs").c_str());
     },
     {"-x", "out", "set.tsb"},
     "tsbinfo: out/vsr820_regs exists; use --force to replace it\n"},
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, NothingIsWritten) {
    const Refusal& refusal = GetParam();
    TempDir dir;
    ASSERT_FALSE(build_set(dir, small_set()).empty());
    refusal.setup(dir);
    const auto before = directory_snapshot(dir.root);
    const ProcessResult result = run_tsbinfo(refusal.args, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, refusal.err);
    EXPECT_EQ(directory_snapshot(dir.root), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Versions and a directory name with control characters, quotes, a percent
// sign and a backslash: every printed line is plain ASCII, and the printed
// commands, run by the shell, rebuild the identical file.
TEST(ExtractSafetyTest, ControlCharactersAreEscapedAndTheCommandsStillRun) {
    TempDir dir;
    SetRecipe recipe = small_set();
    recipe.packet_version = "P\x01\x1b[1m'%\\\"";
    recipe.images[0].version = "F\x1b]0;x\x07";
    const std::string tsb = build_set(dir, recipe);
    ASSERT_FALSE(tsb.empty());
    const Bytes original = read_file(tsb);

    const std::string out_dir = "-o\x02 '%s\n";
    const ProcessResult result = run_tsbinfo({"-x", out_dir, "set.tsb"}, dir.root);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(plain_lines(result.out)) << result.out;
    EXPECT_TRUE(plain_lines(result.err)) << result.err;
    EXPECT_NE(result.out.find("wrote -o\\x02 '%s\\x0A/params.txt ("), std::string::npos)
        << result.out;

    const std::string vendrak = line_after(result.out, "rebuild with:");
    const std::string ostrel = line_after(result.out, "or from the package file with:");
    ASSERT_FALSE(vendrak.empty()) << result.out;
    const ProcessResult rebuilt = run_shell(vendrak, dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << vendrak << "\n" << rebuilt.err;
    EXPECT_TRUE(read_file(dir.path(out_dir + "/rebuilt.tsb")) == original) << vendrak;
    const ProcessResult converted = run_shell(ostrel, dir.root);
    EXPECT_EQ(converted.exit_status, 0) << ostrel << "\n" << converted.err;
    EXPECT_TRUE(read_file(dir.path(out_dir + "/rebuilt_from_lvq.tsb")) == original) << ostrel;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set.tsb"}, {"--check", "set.tsb"}}) {
        const ProcessResult shown = run_tsbinfo(args, dir.root);
        EXPECT_TRUE(plain_lines(shown.out)) << shown.out;
    }
}

// A command printed on one line cannot give a word that ends with a line
// feed: for such a packet version the note says so and only Ostrel's
// command, which needs no version, is offered.
TEST(ExtractSafetyTest, PacketVersionEndingInALineFeedGetsOnlyTheOstrelCommand) {
    TempDir dir;
    SetRecipe recipe = small_set();
    recipe.packet_version = "P\n";
    const std::string tsb = build_set(dir, recipe);
    ASSERT_FALSE(tsb.empty());
    const ProcessResult result = run_tsbinfo({"-x", "out", "set.tsb"}, dir.root);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out.find("rebuild with:"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nVendrak would not rebuild this file: the packet version ends "
                              "with a line break, which a command line printed on one line "
                              "cannot carry\n"),
              std::string::npos)
        << result.out;
    const std::string ostrel = line_after(result.out, "rebuild from the package file with:");
    const ProcessResult converted = run_shell(ostrel, dir.root);
    EXPECT_EQ(converted.exit_status, 0) << converted.err;
    EXPECT_TRUE(read_file(dir.path("out/rebuilt_from_lvq.tsb")) == read_file(tsb));
}

// A file cut off inside a package still gives the firmware image before the
// cut whole; the weights, which the cut reaches, the package set, the trailer
// members and the parameter file are left out and named, and the exit status
// is 1. The cut falls inside the second package of a set of two, or inside
// the weights chunk of a set of one.
TEST(ExtractSafetyTest, TruncatedFileGivesTheIntactImages) {
    struct Cut {
        const char* name;
        size_t weights;
        size_t length;
        const char* reason;
    };
    const Cut cuts[] = {
        {"in_package_2", 1100000, 1048576 + 5000,
         "offset 1048576 (0x100000): package 2 at offset 1048576 is truncated: download_size "
         "52528 declares 52592 bytes, only 5000 are left in the file"},
        {"in_package_1", 3000, 64 + 32 + 912 + 32 + 100,
         "offset 0 (0x0): package 1 at offset 0 is truncated: download_size 4016 declares 4080 "
         "bytes, only 1140 are left in the file"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        TempDir dir;
        const Bytes firmware = pattern_bytes(900, 62);
        const std::string tsb =
            build_set(dir, {"cut",
                            {{4, firmware, 0, "FW"}, {16, pattern_bytes(cut.weights, 63), 0, "W"}},
                            "RGB",
                            ""});
        ASSERT_FALSE(tsb.empty());
        Bytes bytes = read_file(tsb);
        bytes.resize(cut.length);
        write_file(tsb, bytes);
        const ProcessResult result = run_tsbinfo({"-x", "out", "set.tsb"}, dir.root);
        EXPECT_EQ(result.exit_status, 1);
        const int package = std::string(cut.name) == "in_package_1" ? 1 : 2;
        EXPECT_EQ(result.err, std::string("tsbinfo: set.tsb: ") + cut.reason +
                                  "\ntsbinfo: set.tsb: package " + std::to_string(package) +
                                  " cannot be read whole; not recovered: the weights (target "
                                  "0x10), packages.lvq, vsr820_regs, network_info.txt, "
                                  "params.txt\n");
        EXPECT_EQ(result.out, "wrote out/target_0x04.bin (900 bytes)\n");
        const std::map<std::string, std::string> expected = {
            {"target_0x04.bin", "file:" + std::string(firmware.begin(), firmware.end())}};
        EXPECT_EQ(directory_snapshot(dir.path("out")), expected);
    }
}

// Every word, whatever bytes it holds, comes back unchanged from the shell
// that reads it as quoted, and the quoted form is plain printable ASCII.
TEST(ShellQuoteTest, WordsComeBackFromTheShell) {
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    const std::vector<std::string> words = {
        "plain",     "",           "two words",   "it's",        "%s%%\\n", "-v",
        "tab\there", "line\nfeed", "\x1b[31mred", "caf\xC3\xA9", every_byte};
    for (const std::string& word : words) {
        const std::string quoted = shell_quote(word);
        EXPECT_TRUE(plain_lines(quoted) && quoted.find('\n') == std::string::npos) << quoted;
        const ProcessResult echoed = run_process("/bin/sh", {"sh", "-c", "printf %s " + quoted});
        EXPECT_EQ(echoed.exit_status, 0) << quoted << echoed.err;
        EXPECT_EQ(echoed.out, word) << quoted;
    }
    EXPECT_FALSE(shell_word_fits("ends with a line feed\n"));
}

struct FullOutput {
    const char* name;
    const char* args;
};

void PrintTo(const FullOutput& case_, std::ostream* out) {
    *out << case_.name;
}

const FullOutput kFullOutputs[] = {
    {"report", "set.tsb"},         {"check", "--check set.tsb"}, {"json", "--json set.tsb"},
    {"extract", "-x out set.tsb"}, {"help", "--help"},
};

class FullOutputTest : public ::testing::TestWithParam<FullOutput> {};

// Standard output on a full device: one message, exit status 1, and an
// extraction leaves nothing behind.
TEST_P(FullOutputTest, IsAFailure) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, small_set()).empty());
    const auto before = directory_snapshot(dir.root);
    const ProcessResult result =
        run_shell(std::string("tsbinfo ") + GetParam().args + " >/dev/full", dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err.rfind("tsbinfo: cannot write to standard output: ", 0), 0u) << result.err;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_EQ(directory_snapshot(dir.root), before);
}

INSTANTIATE_TEST_SUITE_P(Actions, FullOutputTest, ::testing::ValuesIn(kFullOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
