// Vendrak refuses an output file that is also one of the run's inputs, before
// the output is created or emptied; every input stays byte for byte as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <map>
#include <string>
#include <vector>

#include "vendrak_run.h"

namespace {

// Inputs named *.tsb, so that an output prefix can name each of them. The
// weights make two packages, so the check comes after the first is built.
struct CollisionSet {
    TempDir dir;
    std::map<std::string, Bytes> inputs;

    CollisionSet() {
        write_file(dir.path("fw.tsb"), pattern_bytes(1000, 4));
        write_file(dir.path("weights.tsb"), pattern_bytes(1100000, 16));
        write_file(dir.path("ignored.tsb"), pattern_bytes(64, 5));
        put_network_info(dir, "net.tsb");
        write_text(dir.path("params.tsb"), image_section("4", "fw.tsb", "0x100", "FW") +
                                               image_section("10", "weights.tsb", "0x200", "W") +
                                               // A second entry for target 4 is not read.
                                               image_section("4", "ignored.tsb", "0x300", "X"));
        for (const char* name : {"fw.tsb", "weights.tsb", "ignored.tsb", "net.tsb", "params.tsb"}) {
            inputs[name] = read_file(dir.path(name));
        }
        EXPECT_EQ(symlink("weights.tsb", dir.path("weights-link.tsb").c_str()), 0);
        EXPECT_EQ(symlink("params.tsb", dir.path("params-link.tsb").c_str()), 0);
        EXPECT_EQ(link(dir.path("fw.tsb").c_str(), dir.path("fw-hard.tsb").c_str()), 0);
        EXPECT_EQ(link(dir.path("net.tsb").c_str(), dir.path("net-hard.tsb").c_str()), 0);
    }

    void expect_inputs_unchanged(const std::string& context) const {
        for (const auto& [name, bytes] : inputs) {
            if (name != "ignored.tsb") {
                EXPECT_TRUE(read_file(dir.path(name)) == bytes) << name << " changed: " << context;
            }
        }
    }
};

TEST(VendrakOutputCollision, EveryInputNamedAsTheOutputIsRefused) {
    struct Case {
        const char* prefix;  // -o value; the output is prefix + ".tsb"
        const char* what;
    };
    const Case cases[] = {
        {"params", "the parameter file"},
        {"fw", "a firmware image"},
        {"weights", "the weights"},
        {"net", "the network information file"},
        {"weights-link", "the weights through a symlink"},
        {"params-link", "the parameter file through a symlink"},
        {"fw-hard", "a firmware image through a second hard link"},
        {"net-hard", "the network information file through a second hard link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CollisionSet set;
        const std::string output = std::string(c.prefix) + ".tsb";
        const ProcessResult r =
            run_vendrak(set.dir, {"-r", "net.tsb", "-o", c.prefix, "params.tsb"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Parameter Error\n");
        EXPECT_EQ(r.err, "error: output file " + output + " is also an input file\n");
        set.expect_inputs_unchanged(c.what);
    }
}

// An input that the run could not write is still named as an input, not
// reported as an output that cannot be opened.
TEST(VendrakOutputCollision, AReadOnlyInputIsRefusedAsAnInput) {
    CollisionSet set;
    ASSERT_EQ(chmod(set.dir.path("params.tsb").c_str(), 0444), 0);
    ASSERT_EQ(chmod(set.dir.path("net.tsb").c_str(), 0444), 0);
    for (const char* prefix : {"params", "net"}) {
        SCOPED_TRACE(prefix);
        const ProcessResult r = run_vendrak(set.dir, {"-r", "net.tsb", "-o", prefix, "params.tsb"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Parameter Error\n");
        EXPECT_EQ(r.err,
                  "error: output file " + std::string(prefix) + ".tsb is also an input file\n");
        set.expect_inputs_unchanged(prefix);
    }
}

// The parameter file as the output with the default prefix: "network.tsb".
TEST(VendrakOutputCollision, DefaultOutputNameThatIsTheParameterFile) {
    CollisionSet set;
    write_text(set.dir.path("network.tsb"), image_section("4", "fw.tsb", "0x100", "FW"));
    const Bytes params = read_file(set.dir.path("network.tsb"));
    const ProcessResult r = run_vendrak(set.dir, {"-r", "net.tsb", "network.tsb"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "Parameter Error\n");
    EXPECT_EQ(r.err, kNotIncluded + "error: output file network.tsb is also an input file\n");
    EXPECT_TRUE(read_file(set.dir.path("network.tsb")) == params);
}

// Failures found before the first package is written keep their own message.
TEST(VendrakOutputCollision, EarlierFailuresComeFirst) {
    CollisionSet set;
    write_text(set.dir.path("params.tsb"), image_section("4", "missing.bin", "0x100", "FW") +
                                               image_section("10", "weights.tsb", "0x200", "W"));
    const Bytes params = read_file(set.dir.path("params.tsb"));
    const ProcessResult r = run_vendrak(set.dir, {"-r", "net.tsb", "-o", "params", "params.tsb"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err.find("is also an input file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: open missing.bin"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(set.dir.path("params.tsb")) == params);
}

// A file of a section that the run does not read may be replaced, as any
// other existing output.
TEST(VendrakOutputCollision, FileOfAnIgnoredSectionIsNotAnInput) {
    CollisionSet set;
    const ProcessResult r = run_vendrak(set.dir, {"-r", "net.tsb", "-o", "ignored", "params.tsb"});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const ProcessResult same = run_vendrak(set.dir, {"-r", "net.tsb", "-o", "fresh", "params.tsb"});
    ASSERT_EQ(same.exit_status, 0) << same.err;
    EXPECT_TRUE(read_file(set.dir.path("ignored.tsb")) == read_file(set.dir.path("fresh.tsb")));
    set.expect_inputs_unchanged("ignored section");
}

// An output that is a FIFO (or device) named as an input is refused before
// any input is read, as a file is: read first, the FIFO could never be
// opened for writing. A writer waits on each FIFO; the shell ends it after
// the run, which must end by itself well before the time limit.
TEST(VendrakOutputCollision, AFifoThatIsAnInputIsRefusedWithoutWaiting) {
    const struct {
        const char* what;
        const char* fifo;  // made a FIFO, fed from the file of that name + ".bytes"
        const char* prefix;
    } rows[] = {
        {"the weights", "weights.tsb", "weights"},
        {"the network information file", "net.tsb", "net"},
        {"the parameter file", "params.tsb", "params"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CollisionSet set;
        const std::string fifo = set.dir.path(row.fifo);
        ASSERT_EQ(std::rename(fifo.c_str(), (fifo + ".bytes").c_str()), 0);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string script = std::string("cat ") + row.fifo + ".bytes > " + row.fifo +
                                   " & writer=$!; " VENDRAK_BIN " -r net.tsb -o " + row.prefix +
                                   " params.tsb; status=$?; kill $writer 2>/dev/null; exit $status";
        const ProcessResult r =
            run_process_limited("/bin/sh", {"sh", "-c", script}, set.dir.root, {}, 60);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Parameter Error\n");
        EXPECT_EQ(r.err, std::string("error: output file ") + row.prefix +
                             ".tsb is also an input file\n");
        EXPECT_EQ(directory_snapshot(set.dir.root).at(row.fifo), "fifo");
    }
}

}  // namespace
