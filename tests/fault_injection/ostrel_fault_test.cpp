// Ostrel on a three-package .lvq, with each counted C library call made to
// fail in turn: every run must end with the verdict that the failure table
// gives for its step, or go on to the output of a run without the fault.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

constexpr const char* kOutputName = "converted.tsb";

struct OstrelSet {
    TempDir dir;
    std::vector<std::string> args = {"Ostrel", "-r", "network_info.txt", "-o", "out/converted.tsb",
                                     "in.lvq"};
    std::string output = dir.path("out/converted.tsb");
    size_t lvq_size = 0;
    References refs;

    OstrelSet() {
        // A three-package set from Vendrak, its packages put back into plain
        // byte order.
        write_file(dir.path("network_info.txt"), read_file(EXAMPLES_DIR "/network_info.txt"));
        write_file(dir.path("fw.bin"), pattern_bytes(1000, 4));
        write_file(dir.path("weights.bin"), pattern_bytes(2500000, 16));
        write_text(dir.path("params.txt"),
                   "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\n"
                   "[IMAGE_FILE]\ntarget_id: 10\nfile_name: weights.bin\n");
        const ProcessResult made =
            run_process(VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "params.txt"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
        const Bytes tsb = read_file(dir.path("network.tsb"));
        Bytes lvq(tsb.begin(), tsb.begin() + static_cast<long>(packages_end_of(tsb)));
        for (size_t i = 0; i < lvq.size(); i += 4) {
            std::swap(lvq[i], lvq[i + 3]);
            std::swap(lvq[i + 1], lvq[i + 2]);
        }
        lvq_size = lvq.size();
        write_file(dir.path("in.lvq"), lvq);
        mkdir(dir.path("out").c_str(), 0755);

        const ProcessResult base = run_process(OSTREL_BIN, args, dir.root);
        EXPECT_EQ(base.exit_status, 0) << base.out << base.err;
        refs.baseline = read_file(output);
        refs.packages_end = packages_end_of(refs.baseline);

        // The input is read through once before the output is touched, and
        // again while the output is written.
        for (const CountedCall& call :
             trace_calls(OSTREL_BIN, args, dir.root, dir.path("first-reading.txt"))) {
            if (call.name == kOutputName) {
                break;
            }
            if (call.kind == "read" && call.name == "in.lvq") {
                ++first_reading_reads;
            }
        }
    }

    int first_reading_reads = 0;  // reads of in.lvq before the output is touched
};

// Phases: reading the input, writing the packages, the network information
// loader, the trailer archive.
void set_phases(std::vector<CountedCall>& calls) {
    std::string phase = "input";
    for (CountedCall& call : calls) {
        call.phase = phase;
        if (call.kind == "read" && call.name == "in.lvq") {
            phase = "packages";
        } else if (call.kind == "open" && call.name == "network_info.txt" && phase == "packages") {
            phase = "loader";
            call.phase = phase;
        } else if (call.kind == "fopen" && call.name == kOutputName && phase == "loader") {
            phase = "trailer";
            call.phase = phase;
        }
    }
    mark_archive_close(calls);
}

Expectation ostrel_rule(const OstrelSet& set, const CountedCall& call) {
    Expectation shared;
    if (shared_expectation(call, kOutputName, shared)) {
        return shared;
    }
    const std::string& kind = call.kind;
    const std::string& name = call.name;
    if (kind == "calloc" && call.index == 1) {
        return verdict(RunStatus::InternalError, "error: malloc\n");  // the options record
    }
    if (kind == "malloc" && call.phase == "input") {
        return verdict(RunStatus::DataError, "error: malloc\n");  // the block the input is read in
    }
    if (name == "in.lvq") {
        if (kind == "open") {
            return verdict(RunStatus::DataError, "error: open in.lvq\n");
        }
        if (kind == "fstat") {
            return verdict(RunStatus::DataError, "error: fstat\n");
        }
        // Any read of the input, in the first reading or while the output is
        // written; in the second case the output holds part of the packages.
        if (kind == "read") {
            return verdict(RunStatus::DataError,
                           "error: read -1/" + std::to_string(set.lvq_size) + " bytes\n");
        }
        if (kind == "lseek") {  // back to the start for the second reading
            return verdict(RunStatus::DataError, "error: lseek\n");
        }
    }
    if (name == kOutputName) {
        // Taking the output for the run (open and lock it, then compare it
        // with the network information file and with the input) counts as
        // creating it.
        if (kind == "fopen" || kind == "open") {
            return verdict(RunStatus::InternalError, "error: fopen out/converted.tsb\n");
        }
        if (kind == "fstat") {
            return verdict(RunStatus::InternalError, "error: fstat\n");
        }
        if (kind == "fwrite" || kind == "fclose") {
            return verdict(RunStatus::InternalError, "error: " + kind);
        }
    }
    return no_rule();
}

Expectation ostrel_expectation(const OstrelSet& set, const CountedCall& call) {
    Expectation expected = ostrel_rule(set, call);
    // "format ok" is printed once the input has been read through and checked.
    const bool first_reading =
        call.kind == "read" && call.name == "in.lvq" && call.occurrence <= set.first_reading_reads;
    expected.format_ok = call.phase != "input" && !first_reading;
    return expected;
}

class OstrelFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(OstrelFaults, EveryCallOfAKindEndsAsTheFailureTableSays) {
    const std::string kind = GetParam();
    OstrelSet set;
    ASSERT_EQ(packages_end_of(set.refs.baseline), set.lvq_size);
    const std::string trace = set.dir.path("trace.txt");
    std::vector<CountedCall> calls = trace_calls(OSTREL_BIN, set.args, set.dir.root, trace);
    set_phases(calls);
    ASSERT_TRUE(read_file(set.output) == set.refs.baseline) << "the fault library changed a run";

    for (const CountedCall& call : calls) {
        if (call.kind != kind || call.archive_close) {
            continue;
        }
        std::remove(set.output.c_str());
        const FaultRun run = run_with_fault(OSTREL_BIN, set.args, set.dir.root,
                                            set.dir.path("report.txt"), kind, call.index);
        check_fault_run(call, run, ostrel_expectation(set, call), set.refs, set.output);
    }

    // One past the last call: the fault is never reached and the run is whole.
    std::remove(set.output.c_str());
    const unsigned long past = calls_of_kind(trace, kind) + 1;
    const FaultRun run =
        run_with_fault(OSTREL_BIN, set.args, set.dir.root, set.dir.path("report.txt"), kind, past);
    EXPECT_FALSE(run.reached) << run.report;
    EXPECT_EQ(run.process.exit_status, 0) << run.process.out << run.process.err;
    EXPECT_TRUE(read_file(set.output) == set.refs.baseline);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, OstrelFaults, ::testing::ValuesIn(kFaultKinds));

}  // namespace
