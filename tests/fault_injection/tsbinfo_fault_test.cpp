// tsbinfo --extract with each of its own writing calls made to fail in turn:
// creating a file in DIR, writing it, syncing it, closing it, linking or
// renaming it into place, syncing DIR, and flushing or closing standard
// output. Every such run must end with one message and exit status 1 and
// leave DIR as it was: a fresh DIR is gone again, and with --force the old
// files are back in place. Then the same calls with a signal raised at each
// instead (SIGINT, SIGTERM, SIGHUP, SIGPIPE, and SIGKILL while the files are
// written), every deadly signal at each stage, a real "| head -0", and a file
// that appears in DIR while the names are given: every one leaves DIR as it
// was, with and without unnamed files (O_TMPFILE). The same where
// RENAME_EXCHANGE is refused, through the fault library and on a real FUSE
// mount; a SIGINT that the run was started to ignore; and the order of the
// syncs and the names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "package_format.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

const char* const kExtractedNames[] = {"packages.lvq", "target_0x04.bin",  "weights.bin",
                                       "vsr820_regs",  "network_info.txt", "params.txt"};

using Snapshot = std::map<std::string, std::string>;

struct ExtractSet {
    TempDir dir;
    std::string out = dir.path("out");

    ExtractSet() {
        put_network_info(dir);
        write_file(dir.path("fw.bin"), pattern_bytes(1000, 4));
        write_file(dir.path("weights.bin"), pattern_bytes(1200000, 16));
        write_text(dir.path("params.txt"),
                   "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\n"
                   "[IMAGE_FILE]\ntarget_id: 10\nfile_name: weights.bin\n");
        const ProcessResult made =
            run_process(VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "params.txt"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
    }

    // DIR as a run starts from it: missing, or holding an old file under each
    // name that the extraction writes.
    void prepare(bool old_files) const {
        std::filesystem::remove_all(out);
        if (old_files) {
            mkdir(out.c_str(), 0755);
            for (const char* name : kExtractedNames) {
                write_text(out + "/" + name, std::string("old ") + name + "\n");
            }
        }
    }
};

bool is_extracted_name(const std::string& name) {
    return std::find(std::begin(kExtractedNames), std::end(kExtractedNames), name) !=
           std::end(kExtractedNames);
}

// A hidden name of the run: ".NAME.XXXXXXXX" for an extracted NAME.
bool is_hidden_name(const std::string& name) {
    return std::any_of(std::begin(kExtractedNames), std::end(kExtractedNames),
                       [&](const char* extracted) {
                           return name.rfind("." + std::string(extracted) + ".", 0) == 0;
                       });
}

// The calls that belong to writing the extraction and its report. A staged
// file is open unnamed ("." for O_TMPFILE, "#N (deleted)" while it is
// written), under a hidden name, or, once linked, under its own; DIR is
// opened from its parent (".") and synced at the end.
bool is_output_call(const CountedCall& call) {
    const bool hidden = is_hidden_name(call.name);
    if (call.kind == "open") {
        return hidden || call.name == "out" || call.name == ".";
    }
    if (call.kind == "write" || call.kind == "close" || call.kind == "fsync") {
        return hidden || call.name.rfind('#', 0) == 0 || is_extracted_name(call.name) ||
               (call.kind == "fsync" && call.name == "out");
    }
    if (call.kind == "fflush" || call.kind == "fclose") {
        return call.name == "stdout";
    }
    return call.kind == "rename" || call.kind == "link";
}

// With --force, the sync of DIR after the earlier files' hidden names are
// removed: the last sync of DIR in the run. By then every new file has its
// name and nothing can be taken back, so a run stopped there leaves the new
// files.
bool is_settling_sync(const CountedCall& call, const std::vector<CountedCall>& calls, bool force) {
    if (!force || call.kind != "fsync" || call.name != "out") {
        return false;
    }
    for (const CountedCall& later : calls) {
        if (later.kind == "fsync" && later.name == "out" && later.index > call.index) {
            return false;
        }
    }
    return true;
}

std::string describe(const CountedCall& call, const FaultRun& run) {
    return call.kind + " #" + std::to_string(call.index) + " (" + call.name + "), exit " +
           std::to_string(run.process.exit_status) + "\n--- stdout\n" + run.process.out +
           "--- stderr\n" + run.process.err;
}

class TsbinfoExtractFaults : public ::testing::TestWithParam<bool> {};

TEST_P(TsbinfoExtractFaults, AFailedWriteLeavesNoFileOfTheRun) {
    const bool force = GetParam();
    ExtractSet set;
    std::vector<std::string> args = {"tsbinfo", "-x", "out", "network.tsb"};
    if (force) {
        args.insert(args.begin() + 1, "--force");
    }
    set.prepare(force);
    const Snapshot before = directory_snapshot(set.dir.root);
    const TempDir scratch;  // the fault library's trace and reports, outside the set
    const std::vector<CountedCall> calls =
        trace_calls(TSBINFO_BIN, args, set.dir.root, scratch.path("trace.txt"));
    const Snapshot whole = directory_snapshot(set.out);
    ASSERT_EQ(whole.size(), std::size(kExtractedNames));

    int faults = 0;
    for (const CountedCall& call : calls) {
        if (!is_output_call(call)) {
            continue;
        }
        ++faults;
        set.prepare(force);
        const FaultRun run = run_with_fault(TSBINFO_BIN, args, set.dir.root,
                                            scratch.path("report.txt"), call.kind, call.index);
        const std::string context = describe(call, run);
        EXPECT_TRUE(run.reached) << context;
        ASSERT_EQ(run.process.signal, 0) << context;
        EXPECT_EQ(run.process.exit_status, 1) << context;
        EXPECT_EQ(run.process.err.rfind("tsbinfo: ", 0), 0u) << context;
        EXPECT_EQ(std::count(run.process.err.begin(), run.process.err.end(), '\n'), 1) << context;

        if (is_settling_sync(call, calls, force)) {
            EXPECT_NE(run.process.err.find("every file is in place"), std::string::npos) << context;
            EXPECT_TRUE(directory_snapshot(set.out) == whole) << context;
            continue;
        }
        EXPECT_EQ(directory_snapshot(set.dir.root), before) << context;
    }
    // Every file's creation, write, close and rename, and standard output.
    EXPECT_GE(faults, 4 * static_cast<int>(std::size(kExtractedNames)));
}

INSTANTIATE_TEST_SUITE_P(FreshAndForce, TsbinfoExtractFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "force" : "fresh"; });

// How a kill run starts: into a fresh DIR or over old files with --force,
// with unnamed files or on a file system without them.
struct KillMode {
    bool force;
    bool tmpfile;
};

std::vector<std::string> extract_args(bool force) {
    std::vector<std::string> args = {"tsbinfo", "-x", "out", "network.tsb"};
    if (force) {
        args.insert(args.begin() + 1, "--force");
    }
    return args;
}

std::vector<std::string> mode_settings(const KillMode& mode) {
    return mode.tmpfile ? std::vector<std::string>{}
                        : std::vector<std::string>{"SDT_FAULT_NO_TMPFILE=1"};
}

std::vector<std::string> mode_environment(const KillMode& mode, std::vector<std::string> extra) {
    const std::vector<std::string> settings = mode_settings(mode);
    extra.insert(extra.end(), settings.begin(), settings.end());
    return fault_environment(extra);
}

std::vector<CountedCall> trace_mode(const KillMode& mode, const ExtractSet& set,
                                    const TempDir& scratch) {
    return trace_calls(TSBINFO_BIN, extract_args(mode.force), set.dir.root,
                       scratch.path("trace.txt"), mode_settings(mode));
}

class TsbinfoExtractKills : public ::testing::TestWithParam<KillMode> {};

TEST_P(TsbinfoExtractKills, ASignalAtEachStageLeavesDirAsItWas) {
    const KillMode mode = GetParam();
    ExtractSet set;
    set.prepare(mode.force);
    const Snapshot before = directory_snapshot(set.dir.root);
    const TempDir scratch;
    const std::vector<CountedCall> calls = trace_mode(mode, set, scratch);
    const Snapshot whole = directory_snapshot(set.out);
    ASSERT_EQ(whole.size(), std::size(kExtractedNames));

    const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    int kills = 0;
    for (const CountedCall& call : calls) {
        if (!is_output_call(call)) {
            continue;
        }
        // Each call with each signal in turn; SIGKILL, which no handler sees,
        // only while nothing has a name yet: a new DIR is made only when the
        // names are given, so a fresh run killed before leaves no DIR.
        std::vector<int> signals = {kSignals[kills % 4]};
        if (mode.tmpfile && call.kind == "write") {
            signals.push_back(SIGKILL);
        }
        ++kills;
        for (const int signal_number : signals) {
            set.prepare(mode.force);
            const std::string report = scratch.path("report.txt");
            std::remove(report.c_str());
            const ProcessResult run = run_process_env(
                TSBINFO_BIN, extract_args(mode.force), set.dir.root,
                mode_environment(
                    mode, {"SDT_FAULT_REPORT=" + report, "SDT_FAULT_SIGNAL=" + call.kind + ":" +
                                                             std::to_string(call.index) + ":" +
                                                             std::to_string(signal_number)}));
            const std::string context = call.kind + " #" + std::to_string(call.index) + " (" +
                                        call.name + "), signal " + std::to_string(signal_number) +
                                        "\n--- stderr\n" + run.err;
            EXPECT_TRUE(std::filesystem::exists(report)) << context;
            if (is_settling_sync(call, calls, mode.force)) {
                // Past the point of no return the signal is held back: the
                // run ends as it went, and its status says the set is in place.
                EXPECT_EQ(run.signal, 0) << context;
                EXPECT_EQ(run.exit_status, 0) << context;
                EXPECT_TRUE(directory_snapshot(set.out) == whole) << context;
                continue;
            }
            EXPECT_EQ(run.signal, signal_number) << context;
            EXPECT_EQ(directory_snapshot(set.dir.root), before) << context;
        }
    }
    // Every file's creation, write and naming, and standard output.
    EXPECT_GE(kills, 3 * static_cast<int>(std::size(kExtractedNames)));
}

INSTANTIATE_TEST_SUITE_P(Modes, TsbinfoExtractKills,
                         ::testing::Values(KillMode{false, true}, KillMode{true, true},
                                           KillMode{false, false}, KillMode{true, false}),
                         [](const auto& info) {
                             return std::string(info.param.force ? "force" : "fresh") +
                                    (info.param.tmpfile ? "_tmpfile" : "_hidden");
                         });

// A file that appears in DIR after the names were checked, just before the
// run names its own file so: without --force the run fails, keeps the
// user's file and takes back the files it had already named.
TEST(TsbinfoExtractRace, AFileThatAppearsIsKept) {
    for (const bool tmpfile : {true, false}) {
        SCOPED_TRACE(tmpfile ? "tmpfile" : "hidden");
        const KillMode mode{false, tmpfile};
        ExtractSet set;
        set.prepare(false);
        const TempDir scratch;
        const std::vector<CountedCall> calls = trace_mode(mode, set, scratch);
        const auto naming = std::find_if(calls.begin(), calls.end(), [](const CountedCall& call) {
            return (call.kind == "link" || call.kind == "rename") && call.name == "params.txt";
        });
        ASSERT_NE(naming, calls.end());
        set.prepare(false);
        const ProcessResult run =
            run_process_env(TSBINFO_BIN, extract_args(false), set.dir.root,
                            mode_environment(mode, {"SDT_FAULT_PLANT=" + naming->kind + ":" +
                                                    std::to_string(naming->index) + ":" + set.out +
                                                    "/params.txt"}));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.err,
                  "tsbinfo: out/params.txt exists; use --force to replace it; no file of this "
                  "run is left\n");
        const Snapshot expected = {{"params.txt", "file:planted\n"}};
        EXPECT_EQ(directory_snapshot(set.out), expected);
    }
}

// In a forked child: runs tsbinfo with args in cwd; never returns.
[[noreturn]] void exec_tsbinfo(const std::vector<std::string>& args, const std::string& cwd) {
    if (chdir(cwd.c_str()) != 0) {
        _exit(127);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(TSBINFO_BIN, argv.data());
    _exit(127);
}

// Runs tsbinfo with its standard output on a pipe whose reading end is
// already closed, as "| head -0" leaves it, with SIGPIPE at its default.
// Returns the wait status.
int run_into_closed_pipe(const std::vector<std::string>& args, const std::string& cwd) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        exec_tsbinfo(args, cwd);
    }
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(TsbinfoExtractPipe, AClosedStandardOutputLeavesDirAsItWas) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "force" : "fresh");
        ExtractSet set;
        set.prepare(force);
        const Snapshot before = directory_snapshot(set.dir.root);
        const int status = run_into_closed_pipe(extract_args(force), set.dir.root);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
        EXPECT_EQ(directory_snapshot(set.dir.root), before);

        // The same through the shell: head may still be reading when the
        // report is written, so the run either is killed and leaves DIR as
        // it was or completes.
        set.prepare(force);
        const std::string command = std::string("'") + TSBINFO_BIN + "' " +
                                    (force ? "--force " : "") +
                                    "-x out network.tsb | head -0; exit ${PIPESTATUS[0]}";
        const ProcessResult shell = run_process("/bin/bash", {"bash", "-c", command}, set.dir.root);
        if (shell.exit_status == 128 + SIGPIPE) {
            EXPECT_EQ(directory_snapshot(set.dir.root), before);
        } else {
            EXPECT_EQ(shell.exit_status, 0) << shell.err;
            EXPECT_EQ(directory_snapshot(set.out).size(), std::size(kExtractedNames));
        }
    }
}

// The fault library's settings for a run, and the signal or failure at one
// counted call.
std::vector<std::string> with_setting(std::vector<std::string> settings,
                                      const std::string& setting) {
    settings.push_back(setting);
    return settings;
}

std::string signal_at(const CountedCall& call, int signal_number) {
    return "SDT_FAULT_SIGNAL=" + call.kind + ":" + std::to_string(call.index) + ":" +
           std::to_string(signal_number);
}

std::string call_context(const CountedCall& call, const ProcessResult& run) {
    return call.kind + " #" + std::to_string(call.index) + " (" + call.name + "), exit " +
           std::to_string(run.exit_status) + ", signal " + std::to_string(run.signal) +
           "\n--- stderr\n" + run.err;
}

// A call that gives a staged file one of its extracted names.
bool is_naming(const CountedCall& call) {
    return (call.kind == "link" || call.kind == "rename") && is_extracted_name(call.name);
}

// Where the file system refuses RENAME_EXCHANGE (FUSE, network file
// systems), --force links each earlier file to a hidden name first and then
// renames the new file over it: a SIGINT or SIGTERM at any of these renames
// and links, or one that fails, puts every earlier file back byte for byte
// and leaves no hidden file.
TEST(TsbinfoExtractNoExchange, EarlierFilesComeBackAfterASignalOrAFailure) {
    for (const bool tmpfile : {true, false}) {
        SCOPED_TRACE(tmpfile ? "tmpfile" : "hidden");
        std::vector<std::string> settings = {"SDT_FAULT_NO_EXCHANGE=1"};
        if (!tmpfile) {
            settings.push_back("SDT_FAULT_NO_TMPFILE=1");
        }
        ExtractSet set;
        set.prepare(true);
        const Snapshot before = directory_snapshot(set.dir.root);
        const TempDir scratch;
        const std::vector<CountedCall> calls = trace_calls(
            TSBINFO_BIN, extract_args(true), set.dir.root, scratch.path("trace.txt"), settings);
        const Snapshot whole = directory_snapshot(set.out);
        ASSERT_EQ(whole.size(), std::size(kExtractedNames));
        for (const auto& [name, contents] : whole) {
            EXPECT_EQ(contents.find("old "), std::string::npos) << name;
        }

        int renames = 0;
        for (const CountedCall& call : calls) {
            if (call.kind != "rename" && call.kind != "link") {
                continue;
            }
            renames += call.kind == "rename" ? 1 : 0;
            for (const int signal_number : {SIGINT, SIGTERM}) {
                set.prepare(true);
                const ProcessResult run = run_process_env(
                    TSBINFO_BIN, extract_args(true), set.dir.root,
                    fault_environment(with_setting(settings, signal_at(call, signal_number))));
                EXPECT_EQ(run.signal, signal_number) << call_context(call, run);
                EXPECT_EQ(directory_snapshot(set.dir.root), before) << call_context(call, run);
            }
            set.prepare(true);
            const FaultRun failed =
                run_with_fault(TSBINFO_BIN, extract_args(true), set.dir.root,
                               scratch.path("report.txt"), call.kind, call.index, "", settings);
            EXPECT_TRUE(failed.reached) << call_context(call, failed.process);
            EXPECT_EQ(failed.process.exit_status, 1) << call_context(call, failed.process);
            EXPECT_EQ(directory_snapshot(set.dir.root), before)
                << call_context(call, failed.process);
        }
        // Every file is renamed over its earlier one.
        EXPECT_GE(renames, static_cast<int>(std::size(kExtractedNames)));
    }
}

// Every signal whose default action ends the process ends an extraction by
// that signal with the directory as it was (a new DIR is gone again), at
// each stage: a file being written, a file being synced, the first name
// being given, DIR being synced after the last name; with and without
// unnamed files.
TEST(TsbinfoExtractSignals, EveryDeadlySignalLeavesDirAsItWas) {
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT and SIGXFSZ would leave a core file
    const int kDeadlySignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};
    const std::function<bool(const CountedCall&)> kStages[] = {
        [](const CountedCall& call) {
            return call.kind == "write" &&
                   (call.name.rfind('#', 0) == 0 || is_hidden_name(call.name));
        },
        [](const CountedCall& call) { return call.kind == "fsync" && call.name != "out"; },
        is_naming,
        [](const CountedCall& call) { return call.kind == "fsync" && call.name == "out"; },
    };
    for (const KillMode mode : {KillMode{false, true}, KillMode{true, true}, KillMode{false, false},
                                KillMode{true, false}}) {
        SCOPED_TRACE(std::string(mode.force ? "force" : "fresh") +
                     (mode.tmpfile ? "_tmpfile" : "_hidden"));
        ExtractSet set;
        set.prepare(mode.force);
        const Snapshot before = directory_snapshot(set.dir.root);
        const TempDir scratch;
        const std::vector<CountedCall> calls = trace_mode(mode, set, scratch);
        for (const auto& stage : kStages) {
            const auto call = std::find_if(calls.begin(), calls.end(), stage);
            ASSERT_NE(call, calls.end());
            for (const int signal_number : kDeadlySignals) {
                set.prepare(mode.force);
                const ProcessResult run =
                    run_process_env(TSBINFO_BIN, extract_args(mode.force), set.dir.root,
                                    mode_environment(mode, {signal_at(*call, signal_number)}));
                EXPECT_EQ(run.signal, signal_number) << call_context(*call, run);
                EXPECT_EQ(directory_snapshot(set.dir.root), before) << call_context(*call, run);
            }
        }
    }
}

// A run started with SIGINT ignored (a background job of a shell without
// job control) keeps ignoring it: a SIGINT while a file is written changes
// nothing. Returns the wait status.
int run_ignoring_sigint(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& env) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_IGN);
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
        for (const std::string& setting : env) {
            putenv(const_cast<char*>(setting.c_str()));
        }
        exec_tsbinfo(args, cwd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(TsbinfoExtractSignals, AnIgnoredSigintChangesNothing) {
    ExtractSet set;
    set.prepare(false);
    const TempDir scratch;
    const std::vector<CountedCall> calls =
        trace_calls(TSBINFO_BIN, extract_args(false), set.dir.root, scratch.path("trace.txt"));
    const Snapshot whole = directory_snapshot(set.out);
    ASSERT_EQ(whole.size(), std::size(kExtractedNames));
    const auto write = std::find_if(calls.begin(), calls.end(), [](const CountedCall& call) {
        return call.kind == "write" && call.name.rfind('#', 0) == 0;
    });
    ASSERT_NE(write, calls.end());
    set.prepare(false);
    const int status = run_ignoring_sigint(extract_args(false), set.dir.root,
                                           fault_environment({signal_at(*write, SIGINT)}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(directory_snapshot(set.out), whole);
}

// --verify reads FILE a second time when it compares the bytes with what the
// command made: a read of FILE that fails there is said to be FILE's, not
// the command's output's.
TEST(TsbinfoVerifyFaults, AFailedReadOfFileNamesFile) {
    ExtractSet set;
    const TempDir scratch;
    const std::vector<std::string> args = {"tsbinfo", "--verify", "network.tsb",      "--",
                                           "Vendrak", "-r",       "network_info.txt", "params.txt"};
    const std::string trace = scratch.path("trace.txt");
    trace_calls(TSBINFO_BIN, args, set.dir.root, trace);
    const std::vector<unsigned long> reads =
        call_indices(trace, "read", [](const std::string& name) { return name == "network.tsb"; });
    ASSERT_GE(reads.size(), 2u);
    const FaultRun run = run_with_fault(TSBINFO_BIN, args, set.dir.root, scratch.path("report.txt"),
                                        "read", reads.back());
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.process.exit_status, 2);
    EXPECT_EQ(run.process.out, "");
    EXPECT_EQ(run.process.err.rfind("tsbinfo: network.tsb: cannot read the file: ", 0), 0u)
        << run.process.err;
}

// The report reads FILE on two threads for its digests. Each read of FILE
// failing in turn: the run either says so (exit 2, "cannot read the file",
// nothing on standard output) or, where a narrower read falls back to a whole
// one, prints the fault-free report; never a report with a digest missing or
// wrong.
TEST(TsbinfoReportFaults, EachFailedReadOfFileIsToldOrMadeGood) {
    ExtractSet set;
    const TempDir scratch;
    const std::vector<std::string> args = {"tsbinfo", "network.tsb"};
    const ProcessResult clean = run_process(TSBINFO_BIN, args, set.dir.root);
    ASSERT_EQ(clean.exit_status, 0) << clean.err;
    const std::string trace = scratch.path("trace.txt");
    trace_calls(TSBINFO_BIN, args, set.dir.root, trace);
    const std::vector<unsigned long> reads =
        call_indices(trace, "read", [](const std::string& name) { return name == "network.tsb"; });
    ASSERT_GE(reads.size(), 20u);  // both lanes read each package in pieces
    int told = 0;
    for (const unsigned long n : reads) {
        SCOPED_TRACE("read " + std::to_string(n));
        const FaultRun run =
            run_with_fault(TSBINFO_BIN, args, set.dir.root, scratch.path("report.txt"), "read", n);
        ASSERT_TRUE(run.reached);
        if (run.process.exit_status == 0) {
            EXPECT_EQ(run.process.out, clean.out);
            EXPECT_EQ(run.process.err, "");
            continue;
        }
        ++told;
        EXPECT_EQ(run.process.exit_status, 2);
        EXPECT_EQ(run.process.out, "");
        EXPECT_EQ(run.process.err.rfind("tsbinfo: network.tsb: cannot read the file: ", 0), 0u)
            << run.process.err;
        EXPECT_EQ(std::count(run.process.err.begin(), run.process.err.end(), '\n'), 1)
            << run.process.err;
    }
    EXPECT_GE(told, 20);
}

// FILE rewritten in place (the same size, one byte of the weights changed)
// halfway through its reads: every mode says so and nothing else, with exit
// status 2, and --extract names no file.
TEST(TsbinfoInputChange, AFileRewrittenWhileReadIsNeitherJudgedNorExtracted) {
    ExtractSet set;
    const TempDir scratch;
    const std::string file = set.dir.path("network.tsb");
    const Bytes original = read_file(file);
    write_file(set.dir.path("other.tsb"), original);
    Bytes rewritten = original;
    rewritten[kPackageMaxSize + 4096] ^= 0x5A;  // in the second package's weights
    write_file(scratch.path("rewritten.tsb"), rewritten);
    struct Mode {
        const char* name;
        std::vector<std::string> args;
    };
    const Mode modes[] = {
        {"report", {"tsbinfo", "network.tsb"}},
        {"check", {"tsbinfo", "--check", "network.tsb"}},
        {"json", {"tsbinfo", "--json", "network.tsb"}},
        {"extract", {"tsbinfo", "--extract", "out", "network.tsb"}},
        {"diff", {"tsbinfo", "--diff", "network.tsb", "other.tsb"}},
        {"verify",
         {"tsbinfo", "--verify", "network.tsb", "--", "Vendrak", "-r", "network_info.txt", "-o",
          "made.tsb", "params.txt"}},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const auto restore = [&] {
            std::filesystem::remove_all(set.out);
            write_file(file, original);
            // An old time, so that the rewrite shows in the time too.
            const timespec old_times[2] = {{946684800, 0}, {946684800, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
        };
        restore();
        const std::string trace = scratch.path(std::string(mode.name) + ".trace");
        trace_calls(TSBINFO_BIN, mode.args, set.dir.root, trace);
        const std::vector<unsigned long> reads = call_indices(
            trace, "read", [](const std::string& name) { return name == "network.tsb"; });
        ASSERT_GE(reads.size(), 2u);
        restore();
        const unsigned long halfway = reads[reads.size() / 2];
        const FaultRun run = run_with_fault(
            TSBINFO_BIN, mode.args, set.dir.root, scratch.path("report.txt"), "", 0,
            file + ":" + std::to_string(halfway) + ":" + std::to_string(original.size()),
            {"SDT_FAULT_SHRINK_KIND=read", "SDT_FAULT_OVERWRITE=" + scratch.path("rewritten.tsb")});
        EXPECT_TRUE(run.reached);
        EXPECT_EQ(run.process.exit_status, 2);
        EXPECT_EQ(run.process.out, "");
        EXPECT_EQ(run.process.err, "tsbinfo: network.tsb: changed while it was read\n");
        EXPECT_FALSE(std::filesystem::exists(set.out));
    }
}

// Each file is synced before it takes its name, and DIR after the last
// name, so that a crash after exit 0 finds every file whole.
TEST(TsbinfoExtractDurability, FilesAreSyncedBeforeTheirNamesAndDirAfter) {
    for (const bool force : {false, true}) {
        for (const bool tmpfile : {true, false}) {
            SCOPED_TRACE(std::string(force ? "force" : "fresh") +
                         (tmpfile ? "_tmpfile" : "_hidden"));
            ExtractSet set;
            set.prepare(force);
            const TempDir scratch;
            const std::vector<CountedCall> calls = trace_mode({force, tmpfile}, set, scratch);
            std::vector<size_t> file_syncs;
            std::vector<size_t> namings;
            std::vector<size_t> dir_syncs;
            for (size_t i = 0; i < calls.size(); ++i) {
                if (calls[i].kind == "fsync") {
                    (calls[i].name == "out" ? dir_syncs : file_syncs).push_back(i);
                } else if (is_naming(calls[i])) {
                    namings.push_back(i);
                }
            }
            EXPECT_EQ(file_syncs.size(), std::size(kExtractedNames));
            ASSERT_GE(namings.size(), std::size(kExtractedNames));
            EXPECT_LT(file_syncs.back(), namings.front());
            ASSERT_FALSE(dir_syncs.empty());
            EXPECT_GT(dir_syncs.back(), namings.back());
        }
    }
}

// A real FUSE mount (bindfs), which has no unnamed files and refuses
// RENAME_EXCHANGE: --force stopped at any of its renames and links (the
// second rename among them) puts every earlier file back, and a stopped
// extraction into a new DIR leaves no DIR (the run's files are closed
// before DIR is removed).
struct FuseView {
    TempDir backing;
    TempDir mount_point;
    bool mounted = false;

    FuseView() {
        const ProcessResult mounted_view = run_process(
            "/usr/bin/bindfs", {"bindfs", "--no-allow-other", backing.root, mount_point.root});
        mounted = mounted_view.exit_status == 0;
    }
    ~FuseView() {
        if (mounted) {
            run_process("/bin/fusermount", {"fusermount", "-u", mount_point.root});
        }
    }
};

TEST(TsbinfoExtractFuse, AStoppedRunOnFuseLeavesDirAsItWas) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        GTEST_SKIP() << "no /dev/fuse";
    }
    const FuseView view;
    if (!view.mounted) {
        GTEST_SKIP() << "bindfs cannot mount here";
    }
    const ExtractSet set;
    write_file(view.mount_point.path("network.tsb"), read_file(set.dir.path("network.tsb")));
    const std::string out = view.mount_point.path("out");
    const auto prepare = [&](bool force) {
        std::filesystem::remove_all(out);
        if (force) {
            mkdir(out.c_str(), 0755);
            for (const char* name : kExtractedNames) {
                write_text(out + "/" + name, std::string("old ") + name + "\n");
            }
        }
    };
    const TempDir scratch;
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "force" : "fresh");
        prepare(force);
        const Snapshot before = directory_snapshot(view.backing.root);
        const std::vector<CountedCall> calls = trace_calls(
            TSBINFO_BIN, extract_args(force), view.mount_point.root, scratch.path("trace.txt"));
        EXPECT_EQ(directory_snapshot(out).size(), std::size(kExtractedNames));
        std::vector<CountedCall> stages;
        int renames = 0;
        for (const CountedCall& call : calls) {
            const bool first_sync = call.kind == "fsync" && call.index == 1;
            if (first_sync || call.kind == "rename" || call.kind == "link") {
                stages.push_back(call);
                renames += call.kind == "rename" ? 1 : 0;
            }
        }
        if (force) {
            EXPECT_GE(renames, 2);
        }
        for (const CountedCall& call : stages) {
            for (const int signal_number : {SIGINT, SIGTERM}) {
                prepare(force);
                const ProcessResult run =
                    run_process_env(TSBINFO_BIN, extract_args(force), view.mount_point.root,
                                    fault_environment({signal_at(call, signal_number)}));
                EXPECT_EQ(run.signal, signal_number) << call_context(call, run);
                EXPECT_EQ(directory_snapshot(view.backing.root), before) << call_context(call, run);
            }
        }
    }
}

}  // namespace
