/*
 * Runs a program with a fault library preloaded, makes one chosen call fail or raise a signal, and
 * checks the exit state, the messages and the output directory. A first run without a fault writes
 * a trace, which read_trace turns into ranges of numbered calls. run_fault_table expands these
 * into CountedCall entries, has set_phases label them, and repeats the run once for each selected
 * call of a kind. run_signal_rows takes its indices straight from the trace and sends signals
 * instead. Both put an earlier output in place and take a snapshot before a run, because the
 * verdict compares the directory before and after. Call numbers hold only while traced and faulted
 * runs make the same calls in the same order.
 */
#include "fault_run.h"

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#if !defined(FAULT_SHIM) || !defined(LSAN_SUPPRESSIONS)
#error "FAULT_SHIM and LSAN_SUPPRESSIONS must name the fault library and the leak suppressions"
#endif

namespace {

// One line of the trace: count consecutive numbers of one kind, starting at first, that share a
// detail. A line with first 10 and count 3 stands for calls 10, 11 and 12.
struct TraceLine {
    std::string kind;
    unsigned long first = 0;
    unsigned long count = 0;
    std::string detail;
};

// A trace that cannot be opened gives an empty list rather than an error, and a blank line gives
// an entry with count 0, which adds no calls anywhere below.
std::vector<TraceLine> read_trace(const std::string& path) {
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        TraceLine line;
        fields >> line.kind >> line.first >> line.count;
        // The detail is the rest of the line, not one word, since it may hold spaces, as the
        // "(deleted)" that is_new_output looks for after a file's name does.
        std::getline(fields >> std::ws, line.detail);
        lines.push_back(line);
    }
    return lines;
}

// A detail without a slash, such as the size of an allocation, comes back whole; one that ends in
// a slash gives an empty name.
std::string base_name(const std::string& detail) {
    const size_t slash = detail.rfind('/');
    return slash == std::string::npos ? detail : detail.substr(slash + 1);
}

// A missing file reads as an empty string, which run_with_fault relies on to tell that no fault
// was reported.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The context that check_fault_run adds to its failures: which call was hit, how the process ended
// and all it printed.
std::string describe(const CountedCall& call, const FaultRun& run) {
    std::ostringstream text;
    text << call.kind << " #" << call.index << " (" << call.name << ", occurrence "
         << call.occurrence << ", phase " << call.phase << "): exit " << run.process.exit_status
         << ", signal " << run.process.signal << "\n--- stdout\n"
         << run.process.out << "--- stderr\n"
         << run.process.err;
    return text.str();
}

// An inherited list of sanitizer options with one more added.
std::string with_option(const char* variable, const std::string& option) {
    // What the caller's environment already asks for is kept and the new option follows a colon:
    // an inherited "a=1" gives "a=1:verify_asan_link_order=0". Unset and empty variables are
    // treated alike, so no stray colon leads the list.
    const char* inherited = std::getenv(variable);
    const std::string before =
        inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : "";
    return std::string(variable) + "=" + before + option;
}

}  // namespace

std::vector<std::string> fault_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env = {"LD_PRELOAD=" FAULT_SHIM};
    // The sanitizers' run-time must otherwise be the first library loaded;
    // the fault library stands before it on purpose.
    env.push_back(with_option("ASAN_OPTIONS", "verify_asan_link_order=0"));
    env.push_back(
        with_option("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"));
    // The caller's settings come last, after the preload and the sanitizer options that every run
    // needs.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

namespace {

// The calls of a trace file, as trace_calls returns them.
std::vector<CountedCall> traced_calls(const std::string& trace_path) {
    // Long ranges are sampled, because each call returned can cost a whole run of the program. Up
    // to 64 calls are all kept; above that only the first three, the middle one and the last
    // three. A line with first 10 and count 100 gives the calls 10, 11, 12, 60, 107, 108 and 109.
    std::vector<CountedCall> calls;
    std::map<std::string, int> occurrences;
    for (const TraceLine& line : read_trace(trace_path)) {
        std::vector<unsigned long> picks;
        if (line.count <= 64) {
            for (unsigned long i = 0; i < line.count; ++i) {
                picks.push_back(i);
            }
        } else {
            picks = {0, 1, 2, line.count / 2, line.count - 3, line.count - 2, line.count - 1};
        }
        const std::string name = base_name(line.detail);
        for (unsigned long i = 0; i < line.count; ++i) {
            // Counted before the sampling test, so that occurrence is the call's true position
            // among those of the same kind and base name, skipped ones included.
            // shared_expectation tells a file's first fstat from later ones by it.
            const int occurrence = ++occurrences[line.kind + " " + name];
            if (std::find(picks.begin(), picks.end(), i) == picks.end()) {
                continue;
            }
            CountedCall call;
            call.kind = line.kind;
            call.index = line.first + i;
            call.name = name;
            call.occurrence = occurrence;
            calls.push_back(call);
        }
    }
    return calls;
}

}  // namespace

// Runs the program once without a fault and returns its sampled calls, with no phase set;
// set_phases does that separately. The run must succeed, as a failed one would leave a trace of
// some other path through the program.
std::vector<CountedCall> trace_calls(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& trace_path,
                                     const std::vector<std::string>& extra_env) {
    // An old trace must not be taken for this run's if the program fails to start.
    std::remove(trace_path.c_str());
    std::vector<std::string> extra = extra_env;
    extra.push_back("SDT_FAULT_TRACE=" + trace_path);
    const ProcessResult result = run_process_env(program, args, cwd, fault_environment(extra));
    // EXPECT and not ASSERT: the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. The calls found are returned even after a failure.
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    return traced_calls(trace_path);
}

// Recognises the output while it is still being written, in either form: an unnamed file, seen as
// "#" and a number with "(deleted)", or a hidden one. For the output network.tsb the hidden form
// starts with ".network.tsb."; the final name itself does not match.
bool is_new_output(const std::string& name, const std::string& output_name) {
    const bool unnamed = name.rfind("#", 0) == 0 && name.find("(deleted)") != std::string::npos;
    const std::string hidden = "." + output_name + ".";
    return unnamed || name.rfind(hidden, 0) == 0;
}

// Walks the calls in trace order and gives each the phase the program was in: input (only when
// ends_input is set), packages, loader, trailer. Phases only move forward. The expectations depend
// on them, as the same kind of call leads to different messages in different phases.
void set_phases(std::vector<CountedCall>& calls, const std::string& output_name,
                const std::function<bool(const CountedCall&)>& ends_input) {
    std::string phase = ends_input ? "input" : "packages";
    bool loader_read = false;    // the loader has closed the file
    int tensor_allocations = 1;  // then allocates the output tensor sizes
    for (CountedCall& call : calls) {
        if (phase == "input") {
            call.phase = phase;
            // The call that ends the input still belongs to it; the next one is the first of the
            // packages.
            if (ends_input(call)) {
                phase = "packages";
            }
            continue;
        }
        const bool allocation = call.kind == "malloc" || call.kind == "calloc";
        if (call.kind == "open" && call.name == "network_info.txt" && phase == "packages") {
            phase = "loader";
        } else if (phase == "loader" && (call.kind == "close" || call.kind == "read") &&
                   call.name == "network_info.txt") {
            loader_read = true;  // the file is read whole (it stays open for the run)
        } else if (phase == "loader" && loader_read && allocation) {
            // After the file has been read, the first allocation is still the loader's and the
            // second starts the trailer. In the sequence open, malloc, read, calloc, calloc, the
            // first four are loader calls and the last is a trailer call.
            if (tensor_allocations > 0) {
                --tensor_allocations;
            } else {
                phase = "trailer";
            }
        } else if (phase == "loader" && is_new_output(call.name, output_name)) {
            // The loader does not touch the output, so a call on the new file also ends its phase,
            // even if no second allocation was seen.
            phase = "trailer";
        }
        call.phase = phase;
    }
    // Must come after the loop, since it searches for a call already labelled as trailer.
    mark_archive_close(calls);
}

Bytes earlier_output() {
    return text_bytes("an earlier output, kept whole by a failed run\n");
}

// Fails each sampled call of one kind in turn, each in a run of its own, and compares the result
// with what table.expectation says for that call. The trace and the report are written to
// table.cwd.
void run_fault_table(const FaultTable& table, const std::string& kind,
                     const std::vector<std::string>& extra) {
    const std::string trace = table.cwd + "/trace.txt";
    const std::string report = table.cwd + "/report.txt";
    // Every run, the traced one included, finds an earlier output.
    write_file(table.output, earlier_output());
    std::vector<std::string> trace_env = extra;
    trace_env.push_back("SDT_FAULT_TRACE=" + trace);
    std::remove(trace.c_str());
    const ProcessResult traced =
        run_process_env(table.program, table.args, table.cwd, fault_environment(trace_env));
    ASSERT_EQ(traced.exit_status, 0) << traced.out << traced.err;
    // A run that is only traced must give the reference bytes; otherwise no later comparison would
    // mean anything, so the function stops here.
    ASSERT_TRUE(read_file(table.output) == table.refs->baseline)
        << "the fault library changed a run";
    std::vector<CountedCall> calls = traced_calls(trace);
    set_phases(calls, table.output_name, table.ends_input);

    for (const CountedCall& call : calls) {
        if (call.kind != kind || call.archive_close) {
            continue;
        }
        // Restored for every call, since a run before may have replaced it. The snapshot has to
        // follow the write, or an untouched directory would look changed.
        write_file(table.output, earlier_output());
        const DirectorySnapshot before = directory_snapshot(table.output_dir);
        const FaultRun run = run_with_fault(table.program, table.args, table.cwd, report, kind,
                                            call.index, "", extra);
        // A fatal assertion in check_fault_run leaves only that function, so the remaining calls
        // are still tried.
        check_fault_run(call, run, table.expectation(call), *table.refs, table, before);
    }

    // One past the last call: the fault is never reached and the run is whole.
    write_file(table.output, earlier_output());
    // Calls are numbered from 1 and the total comes from the whole trace, not from the sampled
    // list: with 8 calls of this kind the fault is set for a ninth.
    const unsigned long past = calls_of_kind(trace, kind) + 1;
    const FaultRun run =
        run_with_fault(table.program, table.args, table.cwd, report, kind, past, "", extra);
    EXPECT_FALSE(run.reached) << run.report;
    EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
    EXPECT_TRUE(read_file(table.output) == table.refs->baseline);
}

// Every number of the matching calls, without the sampling that traced_calls does. name_test sees
// the base name, not the full detail.
std::vector<unsigned long> call_indices(const std::string& trace_path, const std::string& kind,
                                        const std::function<bool(const std::string&)>& name_test) {
    std::vector<unsigned long> indices;
    for (const TraceLine& line : read_trace(trace_path)) {
        if (line.kind == kind && name_test(base_name(line.detail))) {
            for (unsigned long i = 0; i < line.count; ++i) {
                indices.push_back(line.first + i);
            }
        }
    }
    return indices;
}

// Sends signals at chosen stages of writing the output. named turns off unnamed files, so the new
// file has a hidden name from the start; kill uses SIGKILL, which no program can catch or clean up
// after, in place of the other signals. Unless the new output is already complete, the directory
// must end exactly as it was.
void run_signal_rows(const FaultTable& table, bool named, bool kill) {
    const std::string trace = table.cwd + "/trace.txt";
    const std::string report = table.cwd + "/report.txt";
    std::vector<std::string> settings;
    if (named) {
        settings.push_back("SDT_FAULT_NO_TMPFILE=1");
    }
    write_file(table.output, earlier_output());
    std::vector<std::string> trace_env = settings;
    trace_env.push_back("SDT_FAULT_TRACE=" + trace);
    std::remove(trace.c_str());
    const ProcessResult traced =
        run_process_env(table.program, table.args, table.cwd, fault_environment(trace_env));
    ASSERT_EQ(traced.exit_status, 0) << traced.out << traced.err;
    ASSERT_TRUE(read_file(table.output) == table.refs->baseline);

    const auto on_new_output = [&table](const std::string& name) {
        return is_new_output(name, table.output_name);
    };
    struct Stage {
        std::string kind;
        unsigned long index;
        std::string what;
        bool may_complete;  // the signal may come once the rename is done
    };
    std::vector<Stage> stages;
    // The writes of the new file: a package is written in pieces of 64 KiB,
    // so a package of 1 MiB takes 16; the trailer's writes come last.
    const std::vector<unsigned long> writes = call_indices(trace, "write", on_new_output);
    // Takes every sixteenth write and the last one: of 40 writes, numbers 1, 17, 33 and 40.
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i % 16 == 0 || i + 1 == writes.size()) {
            stages.push_back({"write", writes[i], "write " + std::to_string(i + 1), false});
        }
    }
    for (const unsigned long index : call_indices(trace, "fstat", on_new_output)) {
        stages.push_back({"fstat", index, "before the trailer", false});
    }
    for (const unsigned long index : call_indices(trace, "link", on_new_output)) {
        stages.push_back({"link", index, "at the link", false});
    }
    for (const unsigned long index : call_indices(trace, "fsync", on_new_output)) {
        stages.push_back({"fsync", index, "at the sync, before the link", false});
    }
    for (const unsigned long index :
         call_indices(trace, "rename",
                      [&table](const std::string& name) { return name == table.output_name; })) {
        stages.push_back({"rename", index, "at the rename", true});
    }
    // After the rename: the directory's sync and the close of the new file.
    const std::string directory = table.output_dir.substr(table.output_dir.rfind('/') + 1);
    for (const unsigned long index :
         call_indices(trace, "fsync", [&](const std::string& name) { return name == directory; })) {
        stages.push_back({"fsync", index, "at the directory's sync, after the rename", true});
    }
    for (const unsigned long index : call_indices(trace, "close", on_new_output)) {
        stages.push_back({"close", index, "after the rename", true});
    }
    // Guards against a trace in which the names no longer match: with few or no stages the loop
    // below would pass without testing much.
    ASSERT_GE(stages.size(), 7u);

    // Every signal whose default action ends the process; those that would
    // dump a core must not leave one in the directory.
    const struct rlimit no_core { 0, 0 };
    // Child processes inherit the limit. It lowers the hard limit too and is not restored, so it
    // holds for the rest of this test process.
    setrlimit(RLIMIT_CORE, &no_core);
    const int signals[] = {SIGTERM, SIGINT,  SIGHUP,  SIGPIPE, SIGQUIT,  SIGALRM,
                           SIGUSR1, SIGUSR2, SIGXFSZ, SIGPROF, SIGVTALRM};
    size_t turn = 0;
    for (const Stage& stage : stages) {
        // An unnamed file is linked under a hidden name right before its
        // rename: SIGKILL there would leave that name.
        const bool late = stage.kind == "link" || stage.may_complete;
        if (kill && late) {
            continue;
        }
        // Each signal at each stage with an earlier output in place; one of
        // them, in turn, without one.
        std::vector<std::pair<int, bool>> runs;
        if (kill) {
            runs = {{SIGKILL, true}, {SIGKILL, false}};
        } else {
            for (const int signal_number : signals) {
                runs.emplace_back(signal_number, true);
            }
            // The signal without an earlier output changes from stage to stage: SIGTERM at the
            // first, SIGINT at the second, and SIGTERM again at the twelfth, as there are eleven
            // signals. Each stage thus costs twelve runs.
            runs.emplace_back(signals[turn++ % (sizeof signals / sizeof signals[0])], false);
        }
        for (const auto& [signal_number, earlier] : runs) {
            SCOPED_TRACE(stage.what + " (" + stage.kind + " #" + std::to_string(stage.index) +
                         "), signal " + std::to_string(signal_number) +
                         (earlier ? ", earlier output" : ", no output") +
                         (named ? ", named file" : ", unnamed file"));
            std::remove(table.output.c_str());
            if (earlier) {
                write_file(table.output, earlier_output());
            }
            const DirectorySnapshot before = directory_snapshot(table.output_dir);
            std::vector<std::string> extra = settings;
            extra.push_back("SDT_FAULT_SIGNAL=" + stage.kind + ":" + std::to_string(stage.index) +
                            ":" + std::to_string(signal_number));
            // An empty kind sets no failing call; only the signal in extra acts on this run.
            const FaultRun run =
                run_with_fault(table.program, table.args, table.cwd, report, "", 0, "", extra);
            EXPECT_TRUE(run.reached) << run.report;
            // The process must die of the signal itself, not turn it into an ordinary exit status,
            // even where the output was completed.
            EXPECT_EQ(run.process.signal, signal_number) << run.process.out << run.process.err;
            const DirectorySnapshot after = directory_snapshot(table.output_dir);
            if (stage.may_complete && file_exists(table.output) &&
                read_file(table.output) == table.refs->baseline) {
                // The new output is in place, so the contents may differ and only the number of
                // entries is compared: the same if it replaced an earlier output, one more if
                // there was none.
                EXPECT_EQ(after.size(), before.size() + (earlier ? 0 : 1));
                continue;
            }
            EXPECT_TRUE(after == before) << "the directory changed";
        }
    }
}

// Marks the last calloc of the trailer, found by searching from the end, and run_fault_table then
// leaves that call out. Without a trailer calloc nothing is marked.
void mark_archive_close(std::vector<CountedCall>& calls) {
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (call->kind == "calloc" && call->phase == "trailer") {
            call->archive_close = true;
            return;
        }
    }
}

// Sums whole ranges, so the result is not affected by the sampling in traced_calls.
unsigned long calls_of_kind(const std::string& trace_path, const std::string& kind) {
    unsigned long total = 0;
    for (const TraceLine& line : read_trace(trace_path)) {
        if (line.kind == kind) {
            total += line.count;
        }
    }
    return total;
}

// Runs the program once with the given settings. The fault is call n of kind, counted from 1; an
// empty kind or shrink leaves that setting out.
FaultRun run_with_fault(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& report_path,
                        const std::string& kind, unsigned long n, const std::string& shrink,
                        const std::vector<std::string>& settings) {
    // reached is judged only by whether the report has text, so a report left from an earlier run
    // would count as a fault that was applied.
    std::remove(report_path.c_str());
    std::vector<std::string> extra = settings;
    extra.push_back("SDT_FAULT_REPORT=" + report_path);
    if (!kind.empty()) {
        extra.push_back("SDT_FAULT=" + kind + ":" + std::to_string(n));
    }
    if (!shrink.empty()) {
        extra.push_back("SDT_FAULT_SHRINK=" + shrink);
    }
    FaultRun run;
    run.process = run_process_env(program, args, cwd, fault_environment(extra));
    run.report = read_text(report_path);
    run.reached = !run.report.empty();
    return run;
}

// The run must fail with this status. With a message, standard error has to contain it; with an
// empty one, check_fault_run instead requires that no "error: " appears there.
Expectation verdict(RunStatus status, const std::string& message) {
    Expectation e;
    e.outcome = Outcome::Verdict;
    e.status = status;
    e.message = message;
    e.silent = message.empty();
    return e;
}

// For a fault the program gets over: all fields but the message keep their defaults. A message
// given here must still appear in standard error.
Expectation unchanged(const std::string& message) {
    Expectation e;
    e.message = message;
    return e;
}

// Makes check_fault_run report a failure, so a call that nobody has thought about is noticed and
// not passed over.
Expectation no_rule() {
    Expectation e;
    e.known = false;
    return e;
}

namespace {

Expectation trailer_failure(RunStatus status, const std::string& message) {
    return verdict(status, message);
}

}  // namespace

// Returns true once expected is set, which includes no_rule, and false with expected untouched
// when the caller must decide. The first rule that fits wins, so narrow rules stand before the
// broad ones: moving the trailer rule at the end upwards would hide several of them.
bool shared_expectation(const CountedCall& call, const std::string& output_name,
                        const std::string& output_path, Expectation& expected) {
    const std::string& kind = call.kind;
    const std::string& name = call.name;
    const std::string output_dir = output_path.substr(0, output_path.rfind('/'));
    const bool new_output = is_new_output(name, output_name);
    // Taking the output for the run: looking at it, opening its directory,
    // creating the new file.
    if (kind == "open" && name == output_dir) {
        // Refused for reading: the directory is opened as a path instead
        // (such a directory cannot be synced).
        expected = unchanged();
        return true;
    }
    // The new file (unnamed ones are opened as "." in the directory).
    if ((kind == "stat" && name == output_name) ||
        (kind == "open" && (name == "." || new_output))) {
        expected = verdict(RunStatus::InternalError, "error: fopen " + output_path + "\n");
        return true;
    }
    // Giving it the output's name at the end.
    if (kind == "link") {
        expected = verdict(RunStatus::InternalError, "error: rename " + output_path + "\n");
        return true;
    }
    // The rename refused (as a sticky directory would): the synced new
    // bytes are copied over the earlier file instead.
    if (kind == "rename" && name == output_name) {
        expected = unchanged();
        return true;
    }
    // The new file's sync comes before the rename, so here the earlier output must survive. Any
    // other fsync is taken for the directory's by the next rule. Both messages end at the colon
    // because they are matched as a part of the text, whatever the system's error text is.
    if (kind == "fsync" && new_output) {
        expected = verdict(RunStatus::InternalError, "error: fsync " + output_path + ": ");
        return true;
    }
    if (kind == "fsync") {
        // The directory, after the rename: the new output stands, but the
        // run cannot say that its name is on the disk.
        expected = verdict(RunStatus::InternalError, "error: fsync " + output_path + ": ");
        expected.replaced = true;
        return true;
    }
    if (kind == "close") {
        // An input, the directory, or the new file once it has its name (its
        // bytes were synced before): nothing is lost.
        expected = unchanged();
        return true;
    }
    // In the trailer phase the writes are left to the last rule, which expects another message.
    if (kind == "write" && new_output && call.phase != "trailer") {
        expected = verdict(RunStatus::InternalError, "error: fwrite ");
        return true;
    }
    // The name of an allocation is its size. This has to precede the loader and trailer rules,
    // which expect a failed malloc to end the run.
    if (kind == "malloc" && name == "4096") {
        expected = unchanged();  // a stream's buffer: the stream works unbuffered
        return true;
    }
    if (kind == "fwrite" && name == "stderr") {
        expected = unchanged();
        expected.outcome = Outcome::LostDiagnostic;
        return true;
    }
    if (kind == "fflush" && name == "stdout") {
        expected = unchanged();  // the line stays buffered and goes out at exit
        return true;
    }
    if (name == "network_info.txt") {
        // The loader reads the file whole, once; the trailer copies those bytes.
        if (kind == "stat" && call.phase == "packages") {
            // Comparing the inputs with the output: a file that cannot be
            // examined cannot be the output, and the trailer reports it.
            expected = unchanged();
        } else if (kind == "open") {
            expected = trailer_failure(RunStatus::ParameterFileError,
                                       "[DNN_LOADER][ERROR] file open error network_info.txt");
        } else if (kind == "fstat" && call.occurrence > 1) {
            // The check of the inputs before the commit.
            expected = verdict(RunStatus::DataError, "error: fstat\n");
        } else if (kind == "fstat" || kind == "read") {
            expected = trailer_failure(RunStatus::ParameterFileError,
                                       "[DNN_LOADER][ERROR] file read error network_info.txt");
        } else {
            expected = no_rule();
        }
        return true;
    }
    if (kind == "fstat" && call.phase != "trailer" && (new_output || name.rfind("pipe:", 0) == 0)) {
        // Whether standard output is the output: when that cannot be told,
        // "format ok" goes to standard output, as always.
        expected = unchanged();
        return true;
    }
    if (kind == "fstat" && call.occurrence > 1 && !new_output) {
        // The check of the inputs before the commit.
        expected = verdict(RunStatus::DataError, "error: fstat\n");
        return true;
    }
    // In this phase a failed malloc is expected to be reported as missing memory for the file, and
    // a failed calloc, just below, as a missing table of output tensor sizes.
    if (call.phase == "loader" && kind == "malloc") {
        expected = trailer_failure(RunStatus::ParameterFileError,
                                   "[DNN_LOADER][ERROR] no memory for network_info.txt");
        return true;
    }
    if (call.phase == "loader" && kind == "calloc") {
        expected = trailer_failure(RunStatus::ParameterFileError,
                                   "[DNN_LOADER][ERROR] p_outputTensorSizeInfo is NULL\n");
        return true;
    }
    // Before the trailer, what is left depends on the program's own inputs, so the caller has to
    // give the rule.
    if (call.phase != "trailer") {
        return false;
    }
    if (kind == "malloc" || kind == "calloc" || new_output) {
        // libarchive's allocations, its look at the file and its writes.
        expected = trailer_failure(RunStatus::InternalError, "Can't write file " + output_path);
    } else {
        expected = no_rule();
    }
    return true;
}

// Signs of a crash or of undefined behaviour, which no expected error may excuse: the sanitizers'
// reports, the C++ run-time's message on an uncaught exception, and lines from the fault library.
bool has_crash_report(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos ||
           err.find("terminate called") != std::string::npos ||
           err.find("fault_shim:") != std::string::npos;
}

// Judges one faulted run. Signals and crash reports are ruled out first; then come the expected
// message, the exit status, standard output and the files. before must be a snapshot taken with
// the earlier output in place, since the file counts below depend on it.
void check_fault_run(const CountedCall& call, const FaultRun& run, const Expectation& expected,
                     const References& refs, const FaultTable& table,
                     const DirectorySnapshot& before) {
    const std::string context = describe(call, run);
    if (!expected.known) {
        ADD_FAILURE() << "no expectation for this call: " << context;
        return;
    }
    EXPECT_TRUE(run.reached) << "the fault was not applied: " << context;
    ASSERT_EQ(run.process.signal, 0) << context;
    ASSERT_FALSE(has_crash_report(run.process.err)) << context;
    if (!expected.message.empty()) {
        EXPECT_NE(run.process.err.find(expected.message), std::string::npos)
            << "missing \"" << expected.message << "\": " << context;
    }
    const DirectorySnapshot after = directory_snapshot(table.output_dir);

    // Every outcome but a verdict means exit status 0 and a complete output. It must equal the
    // baseline, or the reference without weights where the run is expected to warn that they were
    // left out.
    if (expected.outcome != Outcome::Verdict) {
        ASSERT_EQ(run.process.exit_status, 0) << context;
        EXPECT_EQ(run.process.out, expected.format_ok ? "format ok\n" : "") << context;
        ASSERT_TRUE(file_exists(table.output)) << context;
        const Bytes& reference =
            expected.outcome == Outcome::WithoutWeights ? refs.without_weights : refs.baseline;
        EXPECT_TRUE(read_file(table.output) == reference)
            << "the output differs from the reference: " << context;
        // The output took the place of the earlier one; nothing else is new.
        EXPECT_EQ(after.size(), before.size()) << context;
        if (expected.outcome == Outcome::WithoutWeights) {
            EXPECT_NE(run.process.err.find("WARNING: Network Weight is not included"),
                      std::string::npos)
                << context;
        }
        return;
    }

    ASSERT_EQ(run.process.exit_status, 1) << context;
    // The rename was done before the failure, so the new bytes stand although the exit status is
    // 1. The directory cannot equal the snapshot here, and the function returns before that check.
    if (expected.replaced) {
        EXPECT_TRUE(read_file(table.output) == refs.baseline) << context;
        EXPECT_EQ(after.size(), before.size()) << context;
        return;
    }
    // The verdict is the last line of standard output, after "format ok" if that is expected; the
    // text is compared whole, so any extra line fails.
    const std::string verdict_line = std::string(run_status_verdict(expected.status)) + "\n";
    EXPECT_EQ(run.process.out, (expected.format_ok ? "format ok\n" : "") + verdict_line) << context;
    if (expected.silent) {
        EXPECT_EQ(run.process.err.find("error: "), std::string::npos) << context;
    }
    // The earlier output byte for byte, and no other file.
    EXPECT_TRUE(after == before) << "the output directory changed: " << context;
}
