// tsbinfo --extract where the file system has no unnamed files and refuses
// RENAME_NOREPLACE, RENAME_EXCHANGE and hard links, as FAT and FUSE exFAT
// do. Two places of that kind: a real exFAT file system (mkfs.exfat on a
// loop device, mounted with the FUSE exFAT driver; skipped where there is no
// root, no FUSE or no loop device), and a plain directory where the fault
// library refuses those calls with the errors the FUSE driver gives
// (EOPNOTSUPP, EINVAL, EPERM). In both: a new DIR, an existing DIR without
// --force (refused, nothing changed) and with it; a name that appears while
// the names are given is kept; a signal at every step either ends the run
// with DIR as it was or, once every name is given, is held back until the
// run ends with exit status 0 and the whole new set in place;
// and the syscall trace of --extract --force shows the directory synced
// after the last hidden name is removed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

const char* const kExtractedNames[] = {"packages.lvq", "target_0x04.bin",  "weights.bin",
                                       "vsr820_regs",  "network_info.txt", "params.txt"};

using Snapshot = std::map<std::string, std::string>;

// The fault library's settings that make a plain directory behave as FAT.
const std::vector<std::string> kNoLinks = {"SDT_FAULT_NO_TMPFILE=1", "SDT_FAULT_NO_EXCHANGE=1",
                                           "SDT_FAULT_NO_LINKS=1"};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// A real exFAT file system of 32 MiB, mounted for the life of the object.
struct ExfatMount {
    TempDir dir;
    std::string mount_point = dir.path("mnt");
    std::string loop;
    bool mounted = false;
    std::string why_not;

    ExfatMount() {
        if (geteuid() != 0) {
            why_not = "not root: no loop device or mount";
            return;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not = "no /dev/fuse";
            return;
        }
        for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse",
                                 "/usr/sbin/losetup", "/bin/umount"}) {
            if (access(tool, X_OK) != 0) {
                why_not = std::string("no ") + tool + " (exfatprogs, exfat-fuse)";
                return;
            }
        }
        const std::string image = dir.path("exfat.img");
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::ftruncate(fd, 32 << 20) != 0) {
            why_not = "cannot make the image";
            if (fd >= 0) {
                ::close(fd);
            }
            return;
        }
        ::close(fd);
        const ProcessResult made = run_process("/usr/sbin/mkfs.exfat", {"mkfs.exfat", image});
        const ProcessResult attached =
            run_process("/usr/sbin/losetup", {"losetup", "-f", "--show", image});
        if (made.exit_status != 0 || attached.exit_status != 0) {
            why_not = "no loop device here: " + made.err + attached.err;
            return;
        }
        loop = trimmed(attached.out);
        mkdir(mount_point.c_str(), 0755);
        const ProcessResult mount =
            run_process("/usr/sbin/mount.exfat-fuse", {"mount.exfat-fuse", loop, mount_point});
        mounted = mount.exit_status == 0;
        if (!mounted) {
            why_not = "the FUSE exFAT driver cannot mount here: " + mount.err;
        }
    }

    ~ExfatMount() {
        if (mounted) {
            run_process("/bin/umount", {"umount", mount_point});
        }
        if (!loop.empty()) {
            run_process("/usr/sbin/losetup", {"losetup", "-d", loop});
        }
    }
};

// Where the extraction runs: the directory that holds network.tsb and DIR
// ("out"), and the fault library's settings every run there needs.
struct Place {
    std::string name;
    std::string root;
    std::vector<std::string> settings;  // empty: run without the fault library
};

// A package set made once, and what its extraction holds on a plain file
// system.
struct ExtractSource {
    TempDir dir;
    Bytes tsb;
    Snapshot extracted;

    ExtractSource() {
        put_network_info(dir);
        write_file(dir.path("fw.bin"), pattern_bytes(1000, 4));
        write_file(dir.path("weights.bin"), pattern_bytes(1200000, 16));
        write_text(dir.path("params.txt"),
                   "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\n"
                   "[IMAGE_FILE]\ntarget_id: 10\nfile_name: weights.bin\n");
        const ProcessResult made =
            run_process(VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "params.txt"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
        tsb = read_file(dir.path("network.tsb"));
        const ProcessResult reference =
            run_process(TSBINFO_BIN, {"tsbinfo", "-x", "ref", "network.tsb"}, dir.root);
        EXPECT_EQ(reference.exit_status, 0) << reference.err;
        extracted = directory_snapshot(dir.path("ref"));
        EXPECT_EQ(extracted.size(), std::size(kExtractedNames));
    }

    // DIR at place as a run starts from it: missing, or an old file under
    // each name that the extraction writes.
    void prepare(const Place& place, bool old_files) const {
        const std::string out = place.root + "/out";
        std::filesystem::remove_all(out);
        write_file(place.root + "/network.tsb", tsb);
        if (old_files) {
            mkdir(out.c_str(), 0755);
            for (const char* name : kExtractedNames) {
                write_text(out + "/" + name, std::string("old ") + name + "\n");
            }
        }
    }
};

std::vector<std::string> extract_args(bool force) {
    std::vector<std::string> args = {"tsbinfo", "-x", "out", "network.tsb"};
    if (force) {
        args.insert(args.begin() + 1, "--force");
    }
    return args;
}

ProcessResult run_extract(const Place& place, bool force, std::vector<std::string> extra = {}) {
    if (place.settings.empty() && extra.empty()) {
        return run_process(TSBINFO_BIN, extract_args(force), place.root);
    }
    std::vector<std::string> settings = place.settings;
    settings.insert(settings.end(), extra.begin(), extra.end());
    return run_process_env(TSBINFO_BIN, extract_args(force), place.root,
                           fault_environment(settings));
}

// The two places; the exFAT one only where it can be mounted.
class NoLinksPlaces : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            exfat_ = std::make_unique<ExfatMount>();
            if (!exfat_->mounted) {
                GTEST_SKIP() << "no exFAT mount: " << exfat_->why_not;
            }
            place_ = {"exfat", exfat_->mount_point, {}};
        } else {
            place_ = {"shim", plain_.root, kNoLinks};
        }
    }

    const ExtractSource source_;
    TempDir plain_;
    std::unique_ptr<ExfatMount> exfat_;
    Place place_;
};

// The plain runs: a new DIR, an existing one without --force and with it.
TEST_P(NoLinksPlaces, ExtractsRefusesAndReplaces) {
    const struct {
        const char* name;
        bool old_files;
        bool force;
        int exit_status;
        const char* err;  // start of standard error ("" for none)
    } rows[] = {
        {"new DIR", false, false, 0, ""},
        {"over DIR without --force", true, false, 1,
         "tsbinfo: out/packages.lvq exists; use --force to replace it"},
        {"over DIR with --force", true, true, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(place_.name + ": " + row.name);
        source_.prepare(place_, row.old_files);
        const Snapshot before = directory_snapshot(place_.root + "/out");
        const ProcessResult run = run_extract(place_, row.force);
        EXPECT_EQ(run.exit_status, row.exit_status) << run.err;
        EXPECT_EQ(run.err.rfind(row.err, 0), 0u) << run.err;
        if (row.exit_status == 0) {
            EXPECT_EQ(run.err, "");
            // Every file whole, and nothing hidden beside them.
            EXPECT_TRUE(directory_snapshot(place_.root + "/out") == source_.extracted);
        } else {
            EXPECT_TRUE(directory_snapshot(place_.root + "/out") == before);
        }
    }
}

// A file that appears under a name after the names were checked, just
// before the run reserves it: the run fails, the file stays, and the names
// already given are taken back.
TEST_P(NoLinksPlaces, AFileThatAppearsIsKept) {
    const TempDir scratch;
    source_.prepare(place_, false);
    std::vector<std::string> settings = place_.settings;
    const std::vector<CountedCall> calls = trace_calls(
        TSBINFO_BIN, extract_args(false), place_.root, scratch.path("trace.txt"), settings);
    // The last open of params.txt is its reservation (the hidden file is
    // opened under another name).
    const CountedCall* reservation = nullptr;
    for (const CountedCall& call : calls) {
        if (call.kind == "open" && call.name == "params.txt") {
            reservation = &call;
        }
    }
    ASSERT_NE(reservation, nullptr);
    source_.prepare(place_, false);
    const std::string planted = place_.root + "/out/params.txt";
    const ProcessResult run =
        run_extract(place_, false,
                    {"SDT_FAULT_PLANT=open:" + std::to_string(reservation->index) + ":" + planted});
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_NE(run.err.find("out/params.txt exists"), std::string::npos) << run.err;
    const Snapshot left = directory_snapshot(place_.root + "/out");
    EXPECT_EQ(left, (Snapshot{{"params.txt", "file:planted\n"}}));
}

// A deadly signal at each step of the naming and of the removal of the
// earlier files (every open, rename, sync, close and unlink of the run's
// files and DIR): the exit status says what DIR holds. Ended by the signal:
// DIR as it was (a new DIR gone, an old one with its old files and nothing
// else). Past the point of no return the signal is held back: exit status 0
// and the whole new set, nothing hidden.
TEST_P(NoLinksPlaces, ASignalAtEachStepEndsAsDirSays) {
    const TempDir scratch;
    const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    for (const bool force : {false, true}) {
        SCOPED_TRACE(place_.name + (force ? " --force" : " new DIR"));
        source_.prepare(place_, force);
        const std::vector<CountedCall> calls =
            trace_calls(TSBINFO_BIN, extract_args(force), place_.root, scratch.path("trace.txt"),
                        place_.settings);
        // From the last rename on, every name is given: DIR may also hold
        // the whole new set (and nothing hidden).
        size_t last_rename = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            last_rename = calls[i].kind == "rename" ? i : last_rename;
        }
        int stops = 0;
        int held = 0;
        int removals = 0;
        for (size_t i = 0; i < calls.size(); ++i) {
            const CountedCall& call = calls[i];
            const bool step = call.kind == "open" || call.kind == "rename" ||
                              call.kind == "fsync" || call.kind == "close" ||
                              call.kind == "unlink";
            if (!step || call.name == "network.tsb" || call.name.rfind("/", 0) == 0) {
                continue;
            }
            const int signal_number = kSignals[stops++ % 3];
            source_.prepare(place_, force);
            const Snapshot before = directory_snapshot(place_.root);
            const ProcessResult run =
                run_extract(place_, force,
                            {"SDT_FAULT_SIGNAL=" + call.kind + ":" + std::to_string(call.index) +
                             ":" + std::to_string(signal_number)});
            const std::string context = call.kind + " #" + std::to_string(call.index) + " (" +
                                        call.name + "), signal " + std::to_string(signal_number) +
                                        "\n" + run.err;
            const bool as_before = directory_snapshot(place_.root) == before;
            const bool whole =
                i >= last_rename && directory_snapshot(place_.root + "/out") == source_.extracted;
            if (run.signal != 0) {
                EXPECT_EQ(run.signal, signal_number) << context;
                EXPECT_TRUE(as_before) << context;
            } else {
                EXPECT_EQ(run.exit_status, 0) << context;
                EXPECT_TRUE(whole) << context;
                held += 1;
            }
            removals += call.kind == "unlink" && i > last_rename;
        }
        // With --force, the earlier files' removal was among the steps, and
        // a signal there was held back.
        if (force) {
            EXPECT_GE(removals, static_cast<int>(std::size(kExtractedNames))) << place_.name;
            EXPECT_GE(held, removals) << place_.name;
        }
        // Each file's creation, sync, close, reservation and rename at least.
        EXPECT_GE(stops, 4 * static_cast<int>(std::size(kExtractedNames)));
    }
}

// The system calls of --extract --force over old files at place, as strace
// sees them: the last directory change is the removal of an earlier file's
// hidden name, and the directory is synced after it, before the run ends.
void expect_sync_after_last_removal(const ExtractSource& source, const Place& place) {
    SCOPED_TRACE(place.name);
    const TempDir scratch;
    source.prepare(place, true);
    const std::string trace = scratch.path("strace.txt");
    std::vector<std::string> args = {
        "strace",   "-f", "-o",
        trace,      "-e", "trace=unlinkat,renameat,renameat2,linkat,fsync,fdatasync",
        TSBINFO_BIN};
    const std::vector<std::string> extract = extract_args(true);
    args.insert(args.end(), extract.begin() + 1, extract.end());
    // The leak checker of a sanitized build cannot run under ptrace.
    std::vector<std::string> env =
        place.settings.empty() ? std::vector<std::string>{} : fault_environment(place.settings);
    bool set = false;
    for (std::string& entry : env) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":detect_leaks=0";
            set = true;
        }
    }
    if (!set) {
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    const ProcessResult run = run_process_env("/usr/bin/strace", args, place.root, env);
    if (run.exit_status != 0 && run.err.find("ptrace") != std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << run.err;
    }
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::ifstream lines(trace);
    std::string all;
    ptrdiff_t last_removal = -1;
    ptrdiff_t last_sync = -1;
    ptrdiff_t index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        all += line + "\n";
        if (line.find("unlinkat(") != std::string::npos) {
            last_removal = index;
        }
        if (line.find("fsync(") != std::string::npos) {
            last_sync = index;
        }
    }
    ASSERT_GE(last_removal, 0) << all;
    EXPECT_GT(last_sync, last_removal) << all;
    EXPECT_TRUE(directory_snapshot(place.root + "/out") == source.extracted);
}

TEST_P(NoLinksPlaces, TheDirectoryIsSyncedAfterTheLastRemoval) {
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "no strace";
    }
    expect_sync_after_last_removal(source_, place_);
    if (!GetParam()) {
        // And where the earlier files are exchanged (RENAME_EXCHANGE).
        const TempDir plain;
        expect_sync_after_last_removal(source_, {"plain", plain.root, {}});
    }
}

INSTANTIATE_TEST_SUITE_P(Places, NoLinksPlaces, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "exfat" : "shim"; });

}  // namespace
