// The file engine on real systems, through the real programs: what a run
// keeps of an earlier output (mode, owner, group, ACLs, attributes), where it
// writes in place instead of renaming (an unwritable directory, a sticky
// directory, a bind-mounted file, another user's file), what a new output
// gets (umask, default ACL), closed standard descriptors, an ignored SIGHUP,
// a removed file behind /dev/stdout, and the order of syncs and names. The
// suite runs as root; the rows of another user go through setpriv.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "parameter_sections.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// Users and groups with no name: only their numbers matter.
constexpr const char* kUser = "4000";
constexpr const char* kOther = "4001";
constexpr const char* kGroup = "4100";

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// A small set both programs can build, in a folder every user may enter:
// a firmware image, weights, network_info.txt, the parameter file and the
// .lvq that Ostrel converts; and the reference outputs.
struct EngineSet {
    TempDir dir;
    Bytes vendrak_reference;
    Bytes ostrel_reference;

    EngineSet() {
        chmod(dir.root.c_str(), 0777);
        put_network_info(dir);
        write_file(dir.path("fw.bin"), pattern_bytes(3000, 4));
        write_file(dir.path("weights.bin"), pattern_bytes(1200000, 16));
        write_text(dir.path("params.txt"), image_section("4", "fw.bin", "", "") +
                                               image_section("10", "weights.bin", "", ""));
        ProcessResult made = vendrak("ref");
        EXPECT_EQ(made.exit_status, 0) << made.err;
        vendrak_reference = read_file(dir.path("ref.tsb"));
        made = run_process(TSBINFO_BIN, {"tsbinfo", "--extract", "lvq", "ref.tsb"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
        std::rename(dir.path("lvq/packages.lvq").c_str(), dir.path("in.lvq").c_str());
        made = run_process(
            OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "ref2.tsb", "in.lvq"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
        ostrel_reference = read_file(dir.path("ref2.tsb"));
        for (const char* name :
             {"network_info.txt", "fw.bin", "weights.bin", "params.txt", "in.lvq"}) {
            chmod(dir.path(name).c_str(), 0644);
        }
    }

    ProcessResult vendrak(const std::string& prefix) const {
        return run_process(
            VENDRAK_BIN,
            {"Vendrak", "-r", "network_info.txt", "-v", "E-1", "-o", prefix, "params.txt"},
            dir.root);
    }

    // A shell command line in the set's folder; "V" and "O" stand for the
    // programs' paths.
    ProcessResult shell(const std::string& line) const {
        return run_process("/bin/sh",
                           {"sh", "-c",
                            "V=" + quoted(VENDRAK_BIN) + "; O=" + quoted(OSTREL_BIN) +
                                "; T=" + quoted(TSBINFO_BIN) + "; " + line},
                           dir.root);
    }

    // Vendrak as another user, writing prefix.tsb.
    ProcessResult vendrak_as(const std::string& user, const std::string& groups,
                             const std::string& prefix) const {
        return shell("setpriv --reuid=" + user + " --regid=" + user + " --groups=" + groups +
                     " \"$V\" -r network_info.txt -v E-1 -o " + prefix + " params.txt");
    }

    std::string path(const std::string& name) const { return dir.path(name); }
};

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

bool tool_missing(const char* tool) {
    return run_process("/bin/sh", {"sh", "-c", std::string("command -v ") + tool}).exit_status != 0;
}

// Descriptors 0, 1 and 2 closed in every combination: no file of the run
// takes their numbers, so the output is whole and sound and no input is
// touched, for both builders and for --extract.
TEST(OutputEngine, ClosedStandardDescriptorsInEveryCombination) {
    EngineSet set;
    const Bytes lvq = read_file(set.path("in.lvq"));
    for (int mask = 1; mask < 8; ++mask) {
        std::string closing = " >/dev/null 2>/dev/null";
        for (int fd = 0; fd < 3; ++fd) {
            if ((mask & (1 << fd)) != 0) {
                closing += " " + std::to_string(fd) + ">&-";
            }
        }
        SCOPED_TRACE(closing);
        const ProcessResult runs =
            set.shell("rm -rf x; \"$V\" -r network_info.txt -v E-1 -o v params.txt" + closing +
                      "; a=$?; \"$O\" -r network_info.txt -o o.tsb in.lvq" + closing +
                      "; b=$?; \"$T\" --extract x ref.tsb" + closing + "; echo $a $b $?");
        EXPECT_EQ(runs.out, "0 0 0\n") << runs.err;
        EXPECT_TRUE(read_file(set.path("v.tsb")) == set.vendrak_reference);
        EXPECT_TRUE(read_file(set.path("o.tsb")) == set.ostrel_reference);
        EXPECT_TRUE(read_file(set.path("x/packages.lvq")) == lvq);
        EXPECT_TRUE(read_file(set.path("in.lvq")) == lvq);
    }
    // Ostrel writing to /dev/stdout with standard output closed: /dev/stdout
    // is then /dev/null, never the input.
    const ProcessResult into_null =
        set.shell("\"$O\" -r network_info.txt -o /dev/stdout in.lvq >&-");
    EXPECT_EQ(into_null.exit_status, 0) << into_null.err;
    EXPECT_TRUE(read_file(set.path("in.lvq")) == lvq);
}

// What a replaced output keeps, run by root: all its permission bits, its
// owner and group, an ACL entry and a user attribute.
TEST(OutputEngine, AReplacedOutputKeepsWhatItHad) {
    if (tool_missing("setfacl") || tool_missing("setfattr")) {
        GTEST_SKIP() << "setfacl or setfattr is missing";
    }
    EngineSet set;
    for (const mode_t mode : {04755, 01644, 0640, 0600}) {
        SCOPED_TRACE(mode);
        write_text(set.path("kept.tsb"), "earlier");
        ASSERT_EQ(chown(set.path("kept.tsb").c_str(), 4001, 4100), 0);
        ASSERT_EQ(chmod(set.path("kept.tsb").c_str(), mode), 0);
        const ProcessResult run = set.vendrak("kept");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_TRUE(read_file(set.path("kept.tsb")) == set.vendrak_reference);
        const struct stat status = status_of(set.path("kept.tsb"));
        EXPECT_EQ(status.st_mode & 07777, mode);
        EXPECT_EQ(status.st_uid, 4001u);
        EXPECT_EQ(status.st_gid, 4100u);
    }
    ASSERT_EQ(set.shell("setfacl -m u:4001:rw kept.tsb && setfattr -n user.note -v kept kept.tsb")
                  .exit_status,
              0);
    EXPECT_EQ(set.vendrak("kept").exit_status, 0);
    const ProcessResult attributes = set.shell(
        "getfacl -cp kept.tsb | grep '^user:[0-9]'; getfattr --only-values -n user.note kept.tsb");
    EXPECT_EQ(attributes.out, "user:4001:rw-\nkept") << attributes.err;
}

// A new output gets what any new file gets there: 0666 less the umask, or
// what the directory's default ACL says.
TEST(OutputEngine, ANewOutputGetsTheUmaskOrTheDefaultAcl) {
    EngineSet set;
    for (const auto& [umask_text, mode] : {std::pair{"002", 0664}, {"000", 0666}, {"027", 0640}}) {
        SCOPED_TRACE(umask_text);
        std::remove(set.path("new.tsb").c_str());
        const ProcessResult run =
            set.shell(std::string("umask ") + umask_text +
                      "; \"$V\" -r network_info.txt -v E-1 -o new params.txt");
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(status_of(set.path("new.tsb")).st_mode & 07777, static_cast<mode_t>(mode));
    }
    if (tool_missing("setfacl")) {
        GTEST_SKIP() << "setfacl is missing";
    }
    mkdir(set.path("acl").c_str(), 0777);
    ASSERT_EQ(set.shell("setfacl -d -m u::rw,g::r,o::- acl").exit_status, 0);
    const ProcessResult run =
        set.shell("umask 000; \"$V\" -r network_info.txt -v E-1 -o acl/new params.txt");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(status_of(set.path("acl/new.tsb")).st_mode & 0777, 0640u);
}

// As another user: a file of the user's own group in a shared folder keeps
// its owner and group; a writable file in a folder the user cannot write, and
// another user's 0666 file in a sticky folder, are written in place; a file
// the user cannot write is refused as before and left as it was.
TEST(OutputEngine, AnotherUsersRowsKeepTheFileOrRefuseIt) {
    EngineSet set;
    // Shared folder of group 4100; the earlier file belongs to 4001:4100.
    mkdir(set.path("shared").c_str(), 02775);
    ASSERT_EQ(chown(set.path("shared").c_str(), 0, 4100), 0);
    chmod(set.path("shared").c_str(), 02775);
    write_text(set.path("shared/out.tsb"), "earlier");
    ASSERT_EQ(chown(set.path("shared/out.tsb").c_str(), 4001, 4100), 0);
    chmod(set.path("shared/out.tsb").c_str(), 0664);
    ProcessResult run = set.vendrak_as(kUser, kGroup, "shared/out");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(read_file(set.path("shared/out.tsb")) == set.vendrak_reference);
    struct stat status = status_of(set.path("shared/out.tsb"));
    EXPECT_EQ(status.st_uid, 4001u);
    EXPECT_EQ(status.st_gid, 4100u);
    // The first owner can still write it.
    run = set.vendrak_as(kOther, kGroup, "shared/out");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;

    // A folder the user cannot write, holding a file the user may write.
    mkdir(set.path("closed").c_str(), 0755);
    write_text(set.path("closed/out.tsb"), "earlier, longer than nothing");
    ASSERT_EQ(chown(set.path("closed/out.tsb").c_str(), 4000, 4000), 0);
    run = set.vendrak_as(kUser, kUser, "closed/out");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(read_file(set.path("closed/out.tsb")) == set.vendrak_reference);
    EXPECT_EQ(directory_snapshot(set.path("closed")).size(), 1u);

    // Another user's 0666 file in a sticky folder.
    mkdir(set.path("sticky").c_str(), 0777);
    chmod(set.path("sticky").c_str(), 01777);
    write_text(set.path("sticky/out.tsb"), "earlier");
    ASSERT_EQ(chown(set.path("sticky/out.tsb").c_str(), 4001, 4001), 0);
    chmod(set.path("sticky/out.tsb").c_str(), 0666);
    run = set.vendrak_as(kUser, kUser, "sticky/out");
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_TRUE(read_file(set.path("sticky/out.tsb")) == set.vendrak_reference);
    EXPECT_EQ(status_of(set.path("sticky/out.tsb")).st_uid, 4001u);
    EXPECT_EQ(directory_snapshot(set.path("sticky")).size(), 1u);

    // The user's own file with an ACL entry for another user and a user
    // attribute, in the user's own folder: both are kept.
    mkdir(set.path("own").c_str(), 0755);
    ASSERT_EQ(chown(set.path("own").c_str(), 4000, 4000), 0);
    write_text(set.path("own/out.tsb"), "earlier");
    ASSERT_EQ(chown(set.path("own/out.tsb").c_str(), 4000, 4000), 0);
    chmod(set.path("own/out.tsb").c_str(), 0640);
    if (!tool_missing("setfacl") && !tool_missing("setfattr")) {
        ASSERT_EQ(set.shell("setfacl -m u:4001:r own/out.tsb && "
                            "setfattr -n user.note -v kept own/out.tsb")
                      .exit_status,
                  0);
        run = set.vendrak_as(kUser, kUser, "own/out");
        EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
        EXPECT_TRUE(read_file(set.path("own/out.tsb")) == set.vendrak_reference);
        const ProcessResult kept = set.shell(
            "getfacl -cp own/out.tsb | grep '^user:[0-9]'; "
            "getfattr --only-values -n user.note own/out.tsb");
        EXPECT_EQ(kept.out, "user:4001:r--\nkept") << kept.err;
    }

    // A read-only file of the user's own in a folder the user may write.
    mkdir(set.path("mine").c_str(), 0755);
    ASSERT_EQ(chown(set.path("mine").c_str(), 4000, 4000), 0);
    write_text(set.path("mine/out.tsb"), "earlier");
    ASSERT_EQ(chown(set.path("mine/out.tsb").c_str(), 4000, 4000), 0);
    chmod(set.path("mine/out.tsb").c_str(), 0444);
    run = set.vendrak_as(kUser, kUser, "mine/out");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "Internal Error\n");
    EXPECT_EQ(run.err, "error: fopen mine/out.tsb\n");
    EXPECT_EQ(read_file(set.path("mine/out.tsb")), text_bytes("earlier"));
    EXPECT_EQ(directory_snapshot(set.path("mine")).size(), 1u);
}

// An output file bind-mounted over (as in a container) cannot be renamed
// over: it is written in place, in a private mount namespace.
TEST(OutputEngine, ABindMountedOutputIsWrittenInPlace) {
    EngineSet set;
    write_text(set.path("target.tsb"), "earlier");
    write_text(set.path("mounted.tsb"), "the file behind the mount");
    const ProcessResult run = set.shell(
        "unshare -m sh -c 'mount --bind target.tsb mounted.tsb && \"$0\" -r network_info.txt "
        "-o mounted.tsb in.lvq' \"$O\"");
    if (run.err.find("unshare failed") != std::string::npos ||
        run.err.find("mount:") != std::string::npos) {
        GTEST_SKIP() << "no private mount here: " << run.err;
    }
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "format ok\n");
    EXPECT_TRUE(read_file(set.path("target.tsb")) == set.ostrel_reference);
    EXPECT_EQ(read_file(set.path("mounted.tsb")), text_bytes("the file behind the mount"));
}

// Started with SIGHUP ignored (as under nohup), a SIGHUP during the run
// changes nothing: on an unnamed new file, and on a file system without them,
// where the new file has a hidden name from the start and the SIGHUP comes
// when it is synced, before it gets the output's name.
TEST(OutputEngine, AnIgnoredHangupStaysIgnored) {
    struct HangupRow {
        const char* name;
        std::vector<std::string> settings;
        // Begins the report of the call the SIGHUP came at; then what its
        // detail holds.
        std::string call;
        std::string detail;
    };
    const HangupRow rows[] = {
        {"unnamed new file", {"SDT_FAULT_SIGNAL=write:3:1"}, "write 3 ", ""},
        {"hidden new file",
         {"SDT_FAULT_NO_TMPFILE=1", "SDT_FAULT_SIGNAL=fsync:1:1"},
         "fsync 1 ",
         "/.hup.tsb."},
    };
    EngineSet set;
    for (const HangupRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::remove(set.path("hup.tsb").c_str());
        const std::string report = set.path("report.txt");
        std::remove(report.c_str());
        std::vector<std::string> settings = row.settings;
        settings.push_back("SDT_FAULT_REPORT=" + report);
        const ProcessResult run = run_process_env(
            "/bin/sh",
            {"sh", "-c", "trap '' HUP; exec \"$0\" -r network_info.txt -v E-1 -o hup params.txt",
             VENDRAK_BIN},
            set.dir.root, fault_environment(settings));
        EXPECT_EQ(run.exit_status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(read_file(set.path("hup.tsb")) == set.vendrak_reference);
        const Bytes report_bytes = read_file(report);
        const std::string signalled(report_bytes.begin(), report_bytes.end());
        EXPECT_EQ(signalled.rfind(row.call, 0), 0u) << signalled;
        EXPECT_NE(signalled.find(row.detail), std::string::npos) << signalled;
    }
}

// /dev/stdout that leads to a file removed since it was opened: the bytes go
// through the open descriptor, which holds exactly the output afterwards
// (longer earlier content cut), and no file appears under any name.
TEST(OutputEngine, ARemovedStandardOutputIsWrittenThroughItsDescriptor) {
    EngineSet set;
    mkdir(set.path("gone").c_str(), 0755);
    write_text(set.path("gone/earlier"), std::string(3000000, 'e'));
    const ProcessResult run = set.shell(
        "exec 3<>gone/earlier; rm gone/earlier; \"$O\" -r network_info.txt -o /dev/stdout in.lvq "
        ">&3 2>/dev/null; echo $?; ls -A gone; cat /dev/fd/3 > readback");
    EXPECT_EQ(run.out, "0\n") << run.err;
    EXPECT_TRUE(read_file(set.path("readback")) == set.ostrel_reference);
}

// The order of a commit, from the calls the run makes: the new file synced,
// then linked and renamed to the output's name, then the directory synced.
TEST(OutputEngine, TheNewFileIsSyncedBeforeItsNameAndTheDirectoryAfter) {
    EngineSet set;
    const std::string trace = set.path("trace.txt");
    const std::vector<CountedCall> calls = trace_calls(
        VENDRAK_BIN,
        {"Vendrak", "-r", "network_info.txt", "-v", "E-1", "-o", "ordered", "params.txt"},
        set.dir.root, trace);
    std::vector<std::string> order;
    for (const CountedCall& call : calls) {
        if (call.kind == "fsync" || call.kind == "link" || call.kind == "rename") {
            order.push_back(call.kind + " " +
                            (is_new_output(call.name, "ordered.tsb") ? "new file" : call.name));
        }
    }
    const std::string folder = set.dir.root.substr(set.dir.root.rfind('/') + 1);
    const std::vector<std::string> expected = {"fsync new file", "link new file",
                                               "rename ordered.tsb", "fsync " + folder};
    EXPECT_EQ(order, expected);
}

}  // namespace
