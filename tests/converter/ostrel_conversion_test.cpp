// Conversions by the real Ostrel program: the output bytes, the trailer read
// back with libarchive, and every failure of reading, checking and writing.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ostrel_fixture.h"

namespace {

struct SuccessCase {
    const char* what;
    std::vector<std::string> args;
    std::string output;                  // file that must hold the conversion
    std::vector<std::string> not_there;  // files that must not appear
};

TEST_F(OstrelTest, ConvertsTheSmallPackageIntoSwappedWordsAndTrailer) {
    const std::string name255(255, 'n');
    const std::vector<SuccessCase> cases = {
        {"default output name", {"-r", "net.txt", "in.lvq"}, "network.tsb", {}},
        {"-o used unchanged",
         {"-r", "net.txt", "-o", "out.bin", "in.lvq"},
         "out.bin",
         {"network.tsb", "out.bin.tsb"}},
        {"empty -o keeps the default", {"-o", "", "-r", "net.txt", "in.lvq"}, "network.tsb", {}},
        {"the last -o counts",
         {"-o", "first.tsb", "-o", "second.tsb", "-r", "net.txt", "in.lvq"},
         "second.tsb",
         {"first.tsb", "network.tsb"}},
        {"-o of 255 characters", {"-o", name255, "-r", "net.txt", "in.lvq"}, name255, {}},
        // Two attached values count four words; two filler words make up for
        // them, and the last word is still the input.
        {"attached values with filler words",
         {"-oout.bin", "-rnet.txt", "filler", "words", "in.lvq"},
         "out.bin",
         {"network.tsb"}},
        {"-- ends the options", {"-rnet.txt", "--", "in.lvq"}, "network.tsb", {}},
    };
    for (const SuccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, "format ok\n");
        EXPECT_EQ(r.err, kLoaderNotice);
        expect_converted(at(c.output), text_bytes(kSmallSwapped));
        for (const std::string& name : c.not_there) {
            EXPECT_FALSE(file_exists(at(name))) << name;
        }
        std::remove(at(c.output).c_str());
    }
}

TEST_F(OstrelTest, ReplacesAnExistingOutputAndConvertsInPlace) {
    write_text(at("network.tsb"), std::string(5000, 'x'));
    ProcessResult r = run({"-r", "net.txt", "in.lvq"});
    EXPECT_EQ(r.exit_status, 0);
    expect_converted(at("network.tsb"), text_bytes(kSmallSwapped));

    r = run({"-r", "net.txt", "-o", "in.lvq", "in.lvq"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "format ok\n");
    EXPECT_EQ(r.err, kLoaderNotice);
    expect_converted(at("in.lvq"), text_bytes(kSmallSwapped));
}

// The magic alone, four bytes, is the shortest input taken (three bytes are
// refused as a format error).
TEST_F(OstrelTest, TheMagicAloneIsConverted) {
    write_text(at("four.lvq"), "4649");
    const ProcessResult r = run({"-r", "net.txt", "four.lvq"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "format ok\n");
    EXPECT_EQ(r.err, kLoaderNotice);
    expect_converted(at("network.tsb"), text_bytes("9464"));
}

TEST_F(OstrelTest, ConvertsALargePackageWordByWord) {
    // Larger than any stream buffer, so the output is written in many pieces.
    Bytes package = pattern_bytes(3 * 65536 + 16, 7);
    package[0] = '4';
    package[1] = '6';
    package[2] = '4';
    package[3] = '9';
    write_file(at("big.lvq"), package);
    write_text(at("renamed_info.cfg"), std::string(network_info.begin(), network_info.end()));

    const ProcessResult r = run({"-r", "renamed_info.cfg", "-o", "big.tsb", "big.lvq"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, kLoaderNotice);
    expect_converted(at("big.tsb"), word_reversed(package));

    // In place through a second name: that name gets the conversion, the
    // other link keeps the bytes it had.
    ASSERT_EQ(link(at("big.lvq").c_str(), at("big-hard.lvq").c_str()), 0);
    const ProcessResult in_place = run({"-r", "renamed_info.cfg", "-o", "big-hard.lvq", "big.lvq"});
    EXPECT_EQ(in_place.exit_status, 0) << in_place.err;
    EXPECT_EQ(in_place.out, "format ok\n");
    expect_converted(at("big-hard.lvq"), word_reversed(package));
    EXPECT_EQ(read_file(at("big.lvq")), package);

    // In place by its own name, past the block edge: 64 KiB and 4 bytes.
    Bytes edge = pattern_bytes(65540, 11);
    std::copy(package.begin(), package.begin() + 4, edge.begin());
    write_file(at("edge.lvq"), edge);
    const ProcessResult edge_run = run({"-r", "net.txt", "-o", "edge.lvq", "edge.lvq"});
    EXPECT_EQ(edge_run.exit_status, 0) << edge_run.err;
    expect_converted(at("edge.lvq"), word_reversed(edge));
}

struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

// Inputs that fail before the output is created: no output file may appear.
TEST_F(OstrelTest, BadInputsEndBeforeTheOutputIsCreated) {
    write_text(at("empty.lvq"), "");
    write_text(at("one.lvq"), "4");
    write_text(at("three.lvq"), "464");
    write_text(at("magic.lvq"), "4648ABCD");
    write_text(at("ten.lvq"), "4649ABCDEF");
    ASSERT_EQ(mkdir(at("dir.lvq").c_str(), 0755), 0);
    struct stat dir_status {};
    ASSERT_EQ(stat(at("dir.lvq").c_str(), &dir_status), 0);
    const std::string dir_size = std::to_string(dir_status.st_size);

    const std::vector<FailureCase> cases = {
        {"missing input",
         {"-r", "net.txt", "missing.lvq"},
         "Data Error\n",
         "error: open missing.lvq\n"},
        {"empty input",
         {"-r", "net.txt", "empty.lvq"},
         "Data Error\n",
         "error: file_size=0 prohibited\n"},
        {"one byte", {"-r", "net.txt", "one.lvq"}, "Data Error\n", "data format error.\n"},
        {"three bytes", {"-r", "net.txt", "three.lvq"}, "Data Error\n", "data format error.\n"},
        {"wrong magic", {"-r", "net.txt", "magic.lvq"}, "Data Error\n", "data format error.\n"},
        {"read fails",
         {"-r", "net.txt", "dir.lvq"},
         "Data Error\n",
         "error: read -1/" + dir_size + " bytes\n"},
        {"length not a multiple of 4",
         {"-r", "net.txt", "ten.lvq"},
         "format ok\nInternal Error\n",
         ""},
        {"output directory missing",
         {"-r", "net.txt", "-o", "nodir/out.tsb", "in.lvq"},
         "format ok\nInternal Error\n",
         "error: fopen nodir/out.tsb\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(file_exists(at("network.tsb")));
    }
    EXPECT_FALSE(file_exists(at("nodir")));
}

TEST_F(OstrelTest, AFullDeviceIsAnInternalError) {
    // Small enough to sit in the stream buffer until the close, and large
    // enough to fail in the middle of the words.
    Bytes big = pattern_bytes(65536, 3);
    big[0] = '4';
    big[1] = '6';
    big[2] = '4';
    big[3] = '9';
    write_file(at("big.lvq"), big);

    ProcessResult r = run({"-r", "net.txt", "-o", "/dev/full", "in.lvq"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "format ok\nInternal Error\n");
    EXPECT_EQ(r.err, "error: fclose /dev/full\n");

    r = run({"-r", "net.txt", "-o", "/dev/full", "big.lvq"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "format ok\nInternal Error\n");
    EXPECT_EQ(r.err.rfind("error: fwrite ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("/65536 bytes\n"), std::string::npos) << r.err;
}

TEST_F(OstrelTest, ATrailerFailureLeavesTheEarlierOutput) {
    // Two networks load, but the register sequence describes one network only.
    std::string two(network_info.begin(), network_info.end());
    const size_t count = two.find("networkNum=1");
    ASSERT_NE(count, std::string::npos);
    two.replace(count, 12, "networkNum=2");
    const size_t block = two.find("networkOrdinal=0");
    ASSERT_NE(block, std::string::npos);
    std::string second = two.substr(block);
    second.replace(0, 16, "networkOrdinal=1");
    if (two.back() != '\n') {
        two += '\n';
    }
    two += second;
    write_text(at("two.txt"), two);
    write_text(at("broken.txt"), "networkNum=0\n");

    struct Case {
        const char* what;
        const char* network_info;
        std::string out;
        std::string err_part;
    };
    const std::vector<Case> cases = {
        {"missing network information", "absent.txt", "format ok\nParameter File Error\n",
         "Failed to read network info from file: absent.txt\n"},
        {"network information rejected", "broken.txt", "format ok\nParameter File Error\n",
         "Failed to read network info from file: broken.txt\n"},
        {"no register sequence for two networks", "two.txt", "format ok\nInternal Error\n",
         "Can't readt information\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool earlier : {false, true}) {
            std::remove(at("network.tsb").c_str());
            if (earlier) {
                write_text(at("network.tsb"), "an earlier output");
            }
            const ProcessResult r = run({"-r", c.network_info, "in.lvq"});
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_EQ(r.out, c.out);
            EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
            // Nothing of the run is left: the earlier output, or none.
            EXPECT_EQ(file_exists(at("network.tsb")), earlier);
            if (earlier) {
                EXPECT_EQ(read_file(at("network.tsb")), text_bytes("an earlier output"));
            }
        }
    }
}

}  // namespace
