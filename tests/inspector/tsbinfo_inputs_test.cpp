// What tsbinfo takes as input besides one .tsb file: a plain package file
// (.lvq), several FILE arguments, standard input, and --extract --target for
// one image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "network_info_texts.h"
#include "tsb_sets.h"
#include "word_reversal.h"

namespace {

using nlohmann::json;

// A set of two packages: a firmware image and weights of 1.1 MB.
// Standard input beyond its limit.
const std::string kOverLimit =
    "tsbinfo: -: standard input holds more than 67108864 bytes (64 MiB), more than any .tsb "
    "file holds; it is not read\n";

SetRecipe two_package_set() {
    return {"two_packages",
            {{4, pattern_bytes(900, 70), 0x100, "FW"}, {16, pattern_bytes(1100000, 71), 0, "W"}},
            "RGB",
            "PV-2"};
}

// The packages of a .tsb file in plain byte order: the .lvq it was made from.
Bytes plain_packages(const Bytes& tsb) {
    Bytes lvq(tsb.begin(), tsb.begin() + static_cast<long>(trailer_offset_of(tsb)));
    reverse_words(lvq.data(), lvq.data(), lvq.size());
    return lvq;
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// A set built by Vendrak, its packages as a .lvq file, and the example
// network_info.txt beside them.
class PlainFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tsb_ = build_set(dir_, two_package_set());
        ASSERT_FALSE(tsb_.empty());
        lvq_ = plain_packages(read_file(tsb_));
        write_file(dir_.path("in.lvq"), lvq_);
        put_network_info(dir_, "example_network_info.txt");
    }

    TempDir dir_;
    std::string tsb_;
    Bytes lvq_;
};

TEST_F(PlainFileTest, IsReportedAndCheckedAsSound) {
    const ProcessResult report = run_tsbinfo({"in.lvq"}, dir_.root);
    EXPECT_EQ(report.exit_status, 0) << report.err;
    EXPECT_EQ(report.err, "");
    const std::vector<std::string> lines = lines_of(report.out);
    ASSERT_GE(lines.size(), 3u) << report.out;
    EXPECT_EQ(lines[0], "plain package file (.lvq): no trailer");
    EXPECT_EQ(lines[1].rfind("file in.lvq: " + std::to_string(lvq_.size()) + " bytes, sha256 ", 0),
              0u)
        << report.out;
    EXPECT_EQ(lines[2].rfind("  2 packages, " + std::to_string(lvq_.size()) + " bytes in all, ", 0),
              0u);
    EXPECT_NE(lines[2].find("; no trailer (plain package file)"), std::string::npos) << lines[2];

    const ProcessResult check = run_tsbinfo({"--check", "in.lvq"}, dir_.root);
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.out, "in.lvq: sound (plain package file (.lvq): no trailer)\n");
    EXPECT_EQ(check.err, "");

    const ProcessResult doc = run_tsbinfo({"--json", "--check", "in.lvq"}, dir_.root);
    EXPECT_EQ(doc.exit_status, 0);
    const json document = json::parse(doc.out);
    EXPECT_EQ(document["kind"], ".lvq");
    EXPECT_TRUE(document["sound"].get<bool>());
    EXPECT_TRUE(document["trailer"].is_null());
    EXPECT_EQ(document["packages"].size(), 2u);
    EXPECT_EQ(json::parse(run_tsbinfo({"--json", tsb_}).out)["kind"], ".tsb");
}

// Extracted, the .lvq comes back byte for byte as packages.lvq, and the
// printed commands, with NETWORK_INFO naming the example network_info.txt,
// give the .tsb file that Ostrel makes of the original .lvq. Without
// NETWORK_INFO they refuse to run and write nothing.
TEST_F(PlainFileTest, ExtractsAndRoundTrips) {
    const ProcessResult direct = run_process(
        OSTREL_BIN, {"Ostrel", "-r", "example_network_info.txt", "-o", "direct.tsb", "in.lvq"},
        dir_.root);
    ASSERT_EQ(direct.exit_status, 0) << direct.err;

    const ProcessResult result = run_tsbinfo({"-x", "out", "in.lvq"}, dir_.root);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(read_file(dir_.path("out/packages.lvq")) == lvq_);
    EXPECT_TRUE(read_file(dir_.path("out/target_0x04.bin")) == pattern_bytes(900, 70));
    EXPECT_TRUE(read_file(dir_.path("out/weights.bin")) == pattern_bytes(1100000, 71));
    EXPECT_FALSE(file_exists(dir_.path("out/vsr820_regs")));
    EXPECT_FALSE(file_exists(dir_.path("out/network_info.txt")));
    EXPECT_TRUE(has_line(result.out,
                         "the file carries no network_info.txt: set NETWORK_INFO to the absolute "
                         "path of the one to build with; the commands refuse to run without it"))
        << result.out;
    const std::string vendrak = line_after(result.out, "rebuild with:");
    const std::string ostrel = line_after(result.out, "or from the package file with:");
    ASSERT_FALSE(vendrak.empty()) << result.out;
    ASSERT_FALSE(ostrel.empty()) << result.out;

    const auto before = directory_snapshot(dir_.path("out"));
    for (const std::string& command : {vendrak, ostrel}) {
        const ProcessResult unset = run_shell(command, dir_.root);
        EXPECT_NE(unset.exit_status, 0) << command;
        EXPECT_NE(unset.err.find("set NETWORK_INFO to the absolute path of a network_info.txt"),
                  std::string::npos)
            << unset.err;
    }
    EXPECT_EQ(directory_snapshot(dir_.path("out")), before);

    const std::string set = "NETWORK_INFO='" + dir_.path("example_network_info.txt") + "'; ";
    const ProcessResult rebuilt = run_shell(set + vendrak, dir_.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << vendrak << "\n" << rebuilt.err;
    const ProcessResult converted = run_shell(set + ostrel, dir_.root);
    EXPECT_EQ(converted.exit_status, 0) << ostrel << "\n" << converted.err;
    const Bytes expected = read_file(dir_.path("direct.tsb"));
    EXPECT_TRUE(read_file(dir_.path("out/rebuilt.tsb")) == expected) << vendrak;
    EXPECT_TRUE(read_file(dir_.path("out/rebuilt_from_lvq.tsb")) == expected) << ostrel;
}

// Faults in a .lvq are found at their offsets in the .lvq, where the words
// stand as they are, not at the offsets they would have in a .tsb file.
TEST_F(PlainFileTest, FaultsAreFoundAtTheirPlainOffsets) {
    struct Fault {
        const char* name;
        uint64_t at;
        Bytes bytes;  // written at `at`, or appended when at is the file's size
        uint64_t reported;
        const char* fragment;
    };
    const uint64_t size = lvq_.size();
    const Fault faults[] = {
        {"hdr_flag", 12, {0}, 12, "package 1: hdr_flag is 0, expected 1"},
        {"current_num", 1048576 + 8, {3, 0}, 1048576 + 8, "package 2: current_num is 3"},
        {"image_count", 32, {5, 0}, 32, "image_count is 5"},
        {"bytes_after",
         size,
         {1, 2, 3, 4},
         size,
         "4 bytes follow the packages; a plain package file (.lvq) holds only packages"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Bytes bytes = lvq_;
        if (fault.at == size) {
            bytes.insert(bytes.end(), fault.bytes.begin(), fault.bytes.end());
        } else {
            std::copy(fault.bytes.begin(), fault.bytes.end(),
                      bytes.begin() + static_cast<long>(fault.at));
        }
        write_file(dir_.path("bad.lvq"), bytes);
        const ProcessResult result = run_tsbinfo({"--check", "bad.lvq"}, dir_.root);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(reports_offset(result.out, fault.reported, fault.fragment)) << result.out;
    }
}

TEST(NotAPackageFileTest, MessageNamesBothKinds) {
    TempDir dir;
    write_file(dir.path("junk.bin"), pattern_bytes(200, 5));
    const ProcessResult result = run_tsbinfo({"junk.bin"}, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("tsbinfo: junk.bin: offset 0 (0x0): not a .tsb file: it begins "
                              "neither with a word-reversed package header nor, as a plain "
                              "package file (.lvq) does, with \"4649\"\n"),
              std::string::npos)
        << result.err;
}

// --target writes the one image, by its id as the parameter file gives it.
TEST(TargetTest, WritesOnlyThatImage) {
    TempDir dir;
    const SetRecipe recipe = two_package_set();
    ASSERT_FALSE(build_set(dir, recipe).empty());
    struct Case {
        const char* id;
        const char* name;
        const Bytes& data;
    };
    const Case cases[] = {
        {"4", "target_0x04.bin", recipe.images[0].data},
        {"0x04", "target_0x04.bin", recipe.images[0].data},
        {"0X4", "target_0x04.bin", recipe.images[0].data},
        {"10", "weights.bin", recipe.images[1].data},
        {"0x10", "weights.bin", recipe.images[1].data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string out = std::string("out_") + c.id;
        const ProcessResult result =
            run_tsbinfo({"--extract", out, "--target", c.id, "set.tsb"}, dir.root);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "wrote " + out + "/" + c.name + " (" + std::to_string(c.data.size()) +
                                  " bytes)\n");
        const std::map<std::string, std::string> expected = {{c.name, "file:" + text_of(c.data)}};
        EXPECT_EQ(directory_snapshot(dir.path(out)), expected);
    }
}

// A target the file does not hold, or whose image cannot be recovered: one
// clear message, exit status 1, and nothing written, not even DIR.
TEST(TargetTest, MissingOrDamagedTargetWritesNothing) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set());
    ASSERT_FALSE(tsb.empty());
    Bytes cut = read_file(tsb);
    cut.resize(1048576 + 5000);
    write_file(dir.path("cut.tsb"), cut);
    const auto before = directory_snapshot(dir.root);

    const ProcessResult missing =
        run_tsbinfo({"-x", "out", "--target", "0x08", "set.tsb"}, dir.root);
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "tsbinfo: set.tsb: no image of target 0x08 in the file (its targets: 0x04, 0x10); "
              "nothing is written\n");

    const ProcessResult damaged = run_tsbinfo({"-x", "out", "--target", "10", "cut.tsb"}, dir.root);
    EXPECT_EQ(damaged.exit_status, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_EQ(lines_of(damaged.err).back(),
              "tsbinfo: cut.tsb: the image of target 0x10 is damaged and cannot be recovered; "
              "nothing is written");
    EXPECT_EQ(directory_snapshot(dir.root), before);

    // The intact image of the damaged file comes out; the damage still makes
    // the exit status 1.
    const ProcessResult intact = run_tsbinfo({"-x", "out", "--target", "4", "cut.tsb"}, dir.root);
    EXPECT_EQ(intact.exit_status, 1);
    EXPECT_EQ(intact.out, "wrote out/target_0x04.bin (900 bytes)\n");
    EXPECT_NE(intact.err.find("package 2 at offset 1048576 is truncated"), std::string::npos)
        << intact.err;
}

// Several files are shown one after the other under a header line each;
// the exit status is the worst of them: 2 (cannot open) over 1 (unsound)
// over 0.
TEST(SeveralFilesTest, AreShownInTurnWithTheWorstExitStatus) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set());
    ASSERT_FALSE(tsb.empty());
    write_file(dir.path("in.lvq"), plain_packages(read_file(tsb)));
    Bytes bad = read_file(tsb);
    bad.resize(bad.size() - 10);
    write_file(dir.path("bad.tsb"), bad);

    const ProcessResult sound = run_tsbinfo({"--check", "set.tsb", "in.lvq"}, dir.root);
    EXPECT_EQ(sound.exit_status, 0);
    EXPECT_EQ(sound.out,
              "==> set.tsb <==\n"
              "set.tsb: sound\n"
              "\n"
              "==> in.lvq <==\n"
              "in.lvq: sound (plain package file (.lvq): no trailer)\n");

    const ProcessResult unsound = run_tsbinfo({"--check", "bad.tsb", "set.tsb"}, dir.root);
    EXPECT_EQ(unsound.exit_status, 1);
    EXPECT_TRUE(has_line(unsound.out, "set.tsb: sound")) << unsound.out;
    EXPECT_TRUE(has_line(unsound.out, "bad.tsb: 1 problem")) << unsound.out;

    const ProcessResult missing =
        run_tsbinfo({"--check", "bad.tsb", "none.tsb", "set.tsb"}, dir.root);
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.err, "tsbinfo: none.tsb: cannot open: No such file or directory\n");
    EXPECT_TRUE(has_line(missing.out, "==> none.tsb <==")) << missing.out;
    EXPECT_TRUE(has_line(missing.out, "set.tsb: sound")) << missing.out;

    // The reports are those of each file alone.
    const ProcessResult both = run_tsbinfo({"set.tsb", "in.lvq"}, dir.root);
    EXPECT_EQ(both.exit_status, 0);
    EXPECT_EQ(both.out, "==> set.tsb <==\n" + run_tsbinfo({"set.tsb"}, dir.root).out +
                            "\n==> in.lvq <==\n" + run_tsbinfo({"in.lvq"}, dir.root).out);

    // --json gives one array of the documents.
    const ProcessResult docs = run_tsbinfo({"--json", "set.tsb", "in.lvq"}, dir.root);
    EXPECT_EQ(docs.exit_status, 0);
    const json array = json::parse(docs.out);
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0]["file"], "set.tsb");
    EXPECT_EQ(array[1]["file"], "in.lvq");
    EXPECT_EQ(array[1]["kind"], ".lvq");
}

// "-" reads standard input from a pipe: the same report, check and
// extraction as the file itself; a larger input than any .tsb file is
// refused.
TEST(StandardInputTest, WorksFromAPipe) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set());
    ASSERT_FALSE(tsb.empty());

    const ProcessResult check = run_shell("cat set.tsb | tsbinfo --check -", dir.root);
    EXPECT_EQ(check.exit_status, 0) << check.err;
    EXPECT_EQ(check.out, "-: sound\n");

    const ProcessResult mixed =
        run_shell("head -c 1000000 set.tsb | tsbinfo --check set.tsb -", dir.root);
    EXPECT_EQ(mixed.exit_status, 1);
    EXPECT_TRUE(has_line(mixed.out, "==> - <==")) << mixed.out;

    const ProcessResult report = run_shell("cat set.tsb | tsbinfo -", dir.root);
    const ProcessResult from_file = run_tsbinfo({"set.tsb"}, dir.root);
    EXPECT_EQ(report.exit_status, 0);
    const std::string expected = from_file.out;
    EXPECT_EQ(report.out, "file -" + expected.substr(expected.find(':')));

    const ProcessResult extract = run_shell("cat set.tsb | tsbinfo -x out -", dir.root);
    EXPECT_EQ(extract.exit_status, 0) << extract.err;
    EXPECT_TRUE(read_file(dir.path("out/weights.bin")) == pattern_bytes(1100000, 71));
    const ProcessResult rebuilt = run_shell(line_after(extract.out, "rebuild with:"), dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.err;
    EXPECT_TRUE(read_file(dir.path("out/rebuilt.tsb")) == read_file(tsb));

    // Standard input that is a file under a name the extraction writes is
    // the file being read: never replaced, even with --force.
    ASSERT_EQ(run_tsbinfo({"-x", "again", "set.tsb"}, dir.root).exit_status, 0);
    const auto before = directory_snapshot(dir.path("again"));
    const ProcessResult itself =
        run_shell("tsbinfo --force -x again - < again/packages.lvq", dir.root);
    EXPECT_EQ(itself.exit_status, 1);
    EXPECT_EQ(itself.err,
              "tsbinfo: again/packages.lvq is the file being read; it is never "
              "replaced\n");
    EXPECT_EQ(directory_snapshot(dir.path("again")), before);

    const ProcessResult huge = run_shell("head -c 67108865 /dev/zero | tsbinfo -", dir.root);
    EXPECT_EQ(huge.exit_status, 2);
    EXPECT_EQ(huge.out, "");
    EXPECT_EQ(huge.err, kOverLimit);
    // Exactly at the limit it is read, and found to be no .tsb file.
    const ProcessResult limit = run_shell("head -c 67108864 /dev/zero | tsbinfo -", dir.root);
    EXPECT_EQ(limit.exit_status, 1);
    EXPECT_NE(limit.err.find("not a .tsb file"), std::string::npos) << limit.err;
}

// A directory cannot be read as a file, whether it is named or on standard
// input: the same line and exit status 2 for every action, --diff included.
TEST(StandardInputTest, DirectoryGivesOneStatusNamedOrOnStandardInput) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.path("d").c_str(), 0755), 0);
    for (const char* options : {"", "--check ", "--json ", "-x out ", "--diff d "}) {
        SCOPED_TRACE(options);
        const ProcessResult named = run_shell(std::string("tsbinfo ") + options + "d", dir.root);
        const ProcessResult piped =
            run_shell(std::string("tsbinfo ") + options + "- < d", dir.root);
        EXPECT_EQ(named.exit_status, 2);
        EXPECT_EQ(named.err, "tsbinfo: d: is a directory\n");
        EXPECT_EQ(piped.exit_status, 2);
        EXPECT_EQ(piped.err, std::string(options) == "--diff d " ? "tsbinfo: d: is a directory\n"
                                                                 : "tsbinfo: -: is a directory\n");
    }
}

// Each kind of FILE that cannot be used as an input gives one line and exit
// status 2 in every mode, with nothing on standard output and nothing
// written; a FIFO or a device is turned away at once, without a read that
// waits.
TEST(InputKindTest, OneStatusInEveryMode) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, two_package_set()).empty());
    ASSERT_EQ(mkdir(dir.path("d").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::string input;  // "-": more than the limit on standard input
        std::string err;
    } kinds[] = {
        {"directory", "d", "tsbinfo: d: is a directory\n"},
        {"fifo", "pipe", "tsbinfo: pipe: not a regular file\n"},
        {"device", "/dev/zero", "tsbinfo: /dev/zero: not a regular file\n"},
        {"missing", "none.tsb", "tsbinfo: none.tsb: cannot open: No such file or directory\n"},
        {"over_the_limit", "-", kOverLimit},
    };
    const struct {
        const char* before;
        const char* after;
    } modes[] = {
        {"", ""},
        {"--check ", ""},
        {"--json ", ""},
        {"--diff ", " set.tsb"},
        {"--verify ", " -- Vendrak -r network_info.txt -o set params.txt"},
        {"-x out ", ""},
    };
    const auto before = directory_snapshot(dir.root);
    for (const auto& kind : kinds) {
        for (const auto& mode : modes) {
            const std::string line =
                std::string("tsbinfo ") + mode.before + kind.input + mode.after;
            SCOPED_TRACE(std::string(kind.name) + ": " + line);
            const bool piped = kind.input == "-";
            const ProcessResult result =
                run_shell(piped ? "head -c 67108865 /dev/zero | " + line : line, dir.root);
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(result.out, "");
            // --verify reads FILE by name only: a usage error, status 2 too.
            const bool verify_piped = piped && std::string(mode.before) == "--verify ";
            EXPECT_EQ(result.err, verify_piped ? "tsbinfo: --verify reads FILE by name, not from "
                                                 "standard input\nTry 'tsbinfo --help'.\n"
                                               : kind.err);
        }
    }
    EXPECT_EQ(directory_snapshot(dir.root), before);
}

}  // namespace
