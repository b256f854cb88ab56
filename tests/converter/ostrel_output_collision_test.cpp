// Ostrel refuses an output file that is its network information file, after
// "format ok" and before the output is created or emptied; converting the
// .lvq input in place still works.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ostrel_fixture.h"

namespace {

TEST_F(OstrelTest, OutputThatIsTheNetworkInformationFileIsRefused) {
    ASSERT_EQ(symlink("net.txt", at("net-link.txt").c_str()), 0);
    ASSERT_EQ(link(at("net.txt").c_str(), at("net-hard.txt").c_str()), 0);
    struct Case {
        const char* network_info;
        const char* output;
    };
    const Case cases[] = {
        {"net.txt", "net.txt"},      {"net.txt", "net-link.txt"},   {"net-link.txt", "net.txt"},
        {"net.txt", "net-hard.txt"}, {"net-hard.txt", "./net.txt"},
    };
    const Bytes lvq = read_file(at("in.lvq"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.network_info) + " -> " + c.output);
        const ProcessResult r = run({"-r", c.network_info, "-o", c.output, "in.lvq"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "format ok\nParameter Error\n");
        EXPECT_EQ(r.err,
                  std::string("error: output file ") + c.output + " is also an input file\n");
        EXPECT_TRUE(read_file(at("net.txt")) == network_info);
        EXPECT_TRUE(read_file(at("in.lvq")) == lvq);
    }
}

// The input may be the output, by its name or through a link: the input is
// read once and the output replaced at the end. A symbolic link stays and its
// target is replaced; another hard link keeps the earlier bytes.
TEST_F(OstrelTest, InPlaceConversionIsNoCollision) {
    for (const char* output : {"in.lvq", "lvq-link", "lvq-hard"}) {
        SCOPED_TRACE(output);
        write_text(at("in.lvq"), kSmallPackage);
        std::remove(at("lvq-link").c_str());
        std::remove(at("lvq-hard").c_str());
        ASSERT_EQ(symlink("in.lvq", at("lvq-link").c_str()), 0);
        ASSERT_EQ(link(at("in.lvq").c_str(), at("lvq-hard").c_str()), 0);
        const ProcessResult r = run({"-r", "net.txt", "-o", output, "in.lvq"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "format ok\n");
        const std::string converted = std::string(output) == "lvq-hard" ? "lvq-hard" : "in.lvq";
        expect_converted(at(converted), text_bytes(kSmallSwapped));
        struct stat link_status {};
        EXPECT_EQ(lstat(at("lvq-link").c_str(), &link_status), 0);
        EXPECT_TRUE(S_ISLNK(link_status.st_mode));
        if (converted == "lvq-hard") {
            EXPECT_EQ(read_file(at("in.lvq")), text_bytes(kSmallPackage));
        }
    }
}

}  // namespace

namespace {

mode_t permissions_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The output is replaced whole: a symbolic link is followed to the file it
// finally names, which is replaced while the links stay; a replaced file keeps
// its permission bits, a new one gets 0666 less the umask; nothing else is
// left beside it.
TEST_F(OstrelTest, AReplacedOutputKeepsItsLinksAndPermissions) {
    write_text(at("target.tsb"), "an earlier output");
    ASSERT_EQ(chmod(at("target.tsb").c_str(), 0640), 0);
    ASSERT_EQ(symlink("target.tsb", at("second-link").c_str()), 0);
    ASSERT_EQ(symlink("second-link", at("first-link").c_str()), 0);
    ASSERT_EQ(symlink("absent.tsb", at("dangling").c_str()), 0);

    for (const char* output : {"first-link", "dangling", "fresh.tsb"}) {
        SCOPED_TRACE(output);
        const ProcessResult r = run({"-r", "net.txt", "-o", output, "in.lvq"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "format ok\n");
    }
    expect_converted(at("target.tsb"), text_bytes(kSmallSwapped));
    EXPECT_EQ(permissions_of(at("target.tsb")), 0640u);
    // A link to a missing file creates that file, as opening it did.
    expect_converted(at("absent.tsb"), text_bytes(kSmallSwapped));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(permissions_of(at("fresh.tsb")), 0666u & ~mask);
    const auto entries = directory_snapshot(dir.root);
    EXPECT_EQ(entries.at("first-link"), "link:second-link");
    EXPECT_EQ(entries.at("second-link"), "link:target.tsb");
    EXPECT_EQ(entries.at("dangling"), "link:absent.tsb");
    for (const auto& [name, kind] : entries) {
        EXPECT_NE(name[0], '.') << "a hidden file is left: " << name;
    }
}

// Outputs that cannot be renamed over are written directly: a device and a
// FIFO, whose reader gets the whole conversion.
TEST_F(OstrelTest, ADeviceOrAFifoIsWrittenDirectly) {
    const ProcessResult to_null = run({"-r", "net.txt", "-o", "/dev/null", "in.lvq"});
    EXPECT_EQ(to_null.exit_status, 0) << to_null.err;
    EXPECT_EQ(to_null.out, "format ok\n");

    write_text(at("reference.tsb"), "");
    ASSERT_EQ(run({"-r", "net.txt", "-o", "reference.tsb", "in.lvq"}).exit_status, 0);
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    const ProcessResult through_fifo =
        run_process("/bin/sh",
                    {"sh", "-c",
                     "cat pipe > from-pipe & " OSTREL_BIN
                     " -r net.txt -o pipe in.lvq; status=$?; wait; exit $status"},
                    dir.root);
    EXPECT_EQ(through_fifo.exit_status, 0) << through_fifo.err;
    EXPECT_EQ(read_file(at("from-pipe")), read_file(at("reference.tsb")));
    EXPECT_EQ(directory_snapshot(dir.root).at("pipe"), "fifo");

    // Standard output as the output: a pipe is written directly and holds
    // exactly the conversion ("format ok" goes to standard error then); a
    // regular file behind it is replaced, even when that file is the input
    // itself.
    const ProcessResult to_pipe = run_process(
        "/bin/sh", {"sh", "-c", OSTREL_BIN " -r net.txt -o /dev/stdout in.lvq | cat > piped"},
        dir.root);
    EXPECT_EQ(to_pipe.exit_status, 0) << to_pipe.err;
    EXPECT_EQ(to_pipe.out, "");
    EXPECT_EQ(to_pipe.err, "format ok\n[DNN_LOADER] set nw info from file \n");
    const Bytes reference = read_file(at("reference.tsb"));
    EXPECT_TRUE(read_file(at("piped")) == reference);
    const ProcessResult into_input = run_process(
        "/bin/sh", {"sh", "-c", OSTREL_BIN " -r net.txt -o /dev/stdout in.lvq 1<>in.lvq"},
        dir.root);
    EXPECT_EQ(into_input.exit_status, 0) << into_input.err;
    EXPECT_TRUE(read_file(at("in.lvq")) == reference);
}

// A FIFO that is the input or the network information file and the output
// is refused before it is read, without waiting on it; a writer waits on the
// FIFO and the shell ends it after the run.
TEST_F(OstrelTest, AFifoThatIsAnInputAndTheOutputIsRefused) {
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    const struct {
        const char* what;
        const char* feed;  // the file the writer puts into the FIFO
        const char* words;
    } rows[] = {
        {"the input", "in.lvq", "-r net.txt -o fifo fifo"},
        {"the network information file", "net.txt", "-r fifo -o fifo in.lvq"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string script = std::string("cat ") + row.feed + " > fifo & writer=$!; " +
                                   OSTREL_BIN " " + row.words +
                                   "; status=$?; kill $writer 2>/dev/null; exit $status";
        const ProcessResult r = run_process_limited("/bin/sh", {"sh", "-c", script}, dir.root, {}, 60);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "Parameter Error\n");
        EXPECT_EQ(r.err, "error: output file fifo is also an input file\n");
        EXPECT_EQ(directory_snapshot(dir.root).at("fifo"), "fifo");
    }
}

}  // namespace
