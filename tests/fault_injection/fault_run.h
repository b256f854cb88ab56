#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "process_runner.h"
#include "run_status.h"
#include "test_files.h"

// Runs the real programs with the fault library preloaded and judges what a
// run with one failing call left behind.

// The kinds of call that the Vendrak and Ostrel tables go through.
inline constexpr const char* kFaultKinds[] = {
    "malloc", "calloc", "open",  "fopen", "fstat", "stat",   "read", "lseek", "fwrite",
    "fflush", "fclose", "fgets", "write", "close", "rename", "link", "fsync"};

// True when a call's name is the run's new output file: unnamed ("#<inode>
// (deleted)", as the kernel shows it) or under its hidden name (".<output
// name>.<tag>").
bool is_new_output(const std::string& name, const std::string& output_name);

// One call of the program as the fault library counted it.
struct CountedCall {
    std::string kind;
    unsigned long index = 0;  // among the calls of its kind, from 1
    std::string name;         // file name without directories, a size, or a stream name
    int occurrence = 0;       // among the calls of the same kind and name, from 1
    std::string phase;        // set by the test from the calls before it
    bool archive_close = false;
};

// Marks each call with the phase of the run it belongs to: "input" (only
// when ends_input is given) up to and including the call for which it is
// true, then "packages"; "loader" from the open of the network information
// file; "trailer" from the first allocation after the loader's allocation of
// the output tensor sizes (the sets have one network, so one), or from the
// first call on the new output after the loader. Then marks the archive's
// close (below).
void set_phases(std::vector<CountedCall>& calls, const std::string& output_name,
                const std::function<bool(const CountedCall&)>& ends_input = nullptr);

// libarchive's cpio writer does not check the allocation of the entry it makes
// for the end-of-archive record when the archive is closed: that allocation
// failing crashes inside the library, whatever its caller does. It is the last
// calloc of the trailer phase; this marks it, and the tests leave it out.
void mark_archive_close(std::vector<CountedCall>& calls);

// A run without a fault, traced: every counted call of the program in order.
// Runs of more than 64 equal calls are represented by their first three, the
// middle one and the last three, which have the same meaning. extra_env adds
// settings of the fault library (SDT_FAULT_NO_TMPFILE, say).
std::vector<CountedCall> trace_calls(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& trace_path,
                                     const std::vector<std::string>& extra_env = {});

// Number of calls of a kind in a trace (including those left out of it).
unsigned long calls_of_kind(const std::string& trace_path, const std::string& kind);

struct FaultRun {
    ProcessResult process;
    bool reached = false;  // the fault (or shrink) was applied
    std::string report;
};

// Runs the program with the n-th call of kind failing ("" for no fault), and
// optionally the shrink hook "<path>:<n>:<size>"; extra adds settings of the
// fault library ("SDT_FAULT_SIGNAL=write:3:15", say).
FaultRun run_with_fault(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd, const std::string& report_path,
                        const std::string& kind, unsigned long n, const std::string& shrink = "",
                        const std::vector<std::string>& extra = {});

// The indices of every call of kind whose name passes the test, in order,
// from a trace (folded runs included).
std::vector<unsigned long> call_indices(const std::string& trace_path, const std::string& kind,
                                        const std::function<bool(const std::string&)>& name_test);

// What a run with a given failing call must end with.
enum class Outcome {
    Verdict,         // exit status 1 and the verdict line of `status`
    Unchanged,       // the run goes on: exit status 0 and the fault-free output
    WithoutWeights,  // exit status 0 and the set built without the weights
    LostDiagnostic,  // a line to standard error was lost; otherwise as Unchanged
};

struct Expectation {
    Outcome outcome = Outcome::Unchanged;
    RunStatus status = RunStatus::Ok;
    std::string message;     // text that standard error must contain ("" for none)
    bool silent = false;     // a failure without any "error: " line
    bool format_ok = false;  // Ostrel: "format ok" comes before the verdict
    bool known = true;       // false: the test has no rule for this call
    bool replaced = false;   // a verdict that comes after the output took its name
};

Expectation verdict(RunStatus status, const std::string& message);
Expectation unchanged(const std::string& message = "");
Expectation no_rule();

// The rules that both programs share: a stream buffer that cannot be
// allocated, a lost diagnostic, standard output that cannot be flushed, every
// call on the output (its name, its directory, the new file, the final link
// and rename, which output_path names in messages) and every call of the
// trailer step (the network information loader, and the archive written to
// the new file). Returns false when the call is none of these.
bool shared_expectation(const CountedCall& call, const std::string& output_name,
                        const std::string& output_path, Expectation& expected);

// The reference outputs a run is compared with.
struct References {
    Bytes baseline;           // the fault-free output
    size_t packages_end = 0;  // where its trailer begins
    Bytes without_weights;    // the set built without the weights (Vendrak)
};

// One program's fault table: how it is run, what a whole run leaves, and
// what a run with a given failing call must end with.
struct FaultTable {
    std::string program;  // path of the binary
    std::vector<std::string> args;
    std::string cwd;
    std::string output;  // the output file's path
    const References* refs = nullptr;
    std::string output_name;  // the output's name without directories
    std::string output_dir;   // the directory that holds it: nothing else may appear there
    std::function<bool(const CountedCall&)> ends_input;  // see set_phases
    std::function<Expectation(const CountedCall&)> expectation;
};

// Traces a run without faults, then runs the program once for each counted
// call of kind with that call failing and checks each run against the table;
// a run one past the last call must never reach its fault and be whole. Each
// run finds an earlier output in place; extra adds settings of the fault
// library to every run (the trace included).
void run_fault_table(const FaultTable& table, const std::string& kind,
                     const std::vector<std::string>& extra = {});

// What a failed run must leave: the output directory exactly as it was
// before the run (the earlier output byte for byte, no other file).
using DirectorySnapshot = std::map<std::string, std::string>;

// Checks a finished run against the expectation; adds a failure (with the
// call, the run's output streams and the reason) when it does not hold.
// before is the output directory before the run, earlier the output then.
void check_fault_run(const CountedCall& call, const FaultRun& run, const Expectation& expected,
                     const References& refs, const FaultTable& table,
                     const DirectorySnapshot& before);

// The bytes put in place of the output before each run of a table.
Bytes earlier_output();

// Runs the program of the table with each deadly signal at each stage of a
// run: the first write of each package (after the one before it), every
// write of the trailer, the archive's look at the new file (before the
// trailer), the sync of the new file, the final link, the rename, the sync
// of the directory and the close of the new file (both after the rename).
// Each run must end by the signal and leave the output directory as it was
// (from the rename on, the new output may also stand whole). named: as on a
// file system without unnamed files. With kill, SIGKILL takes the place of
// the other signals at every stage before the final link (between the link
// and the rename the new file has a hidden name).
void run_signal_rows(const FaultTable& table, bool named, bool kill);

// True when standard error carries a sanitizer's or the C++ run-time's report.
bool has_crash_report(const std::string& err);

// Environment for a child under the fault library.
std::vector<std::string> fault_environment(const std::vector<std::string>& extra);
