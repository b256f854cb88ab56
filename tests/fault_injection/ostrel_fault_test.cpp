// Ostrel on a three-package .lvq, with each counted C library call made to
// fail in turn: every run must end with the verdict that the failure table
// gives for its step, or go on to the output of a run without the fault.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "parameter_sections.h"
#include "process_runner.h"
#include "test_files.h"
#include "tsb_packages.h"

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
        put_network_info(dir);
        write_file(dir.path("fw.bin"), pattern_bytes(1000, 4));
        write_file(dir.path("weights.bin"), pattern_bytes(2500000, 16));
        write_text(dir.path("params.txt"), image_section("4", "fw.bin", "", "") +
                                               image_section("10", "weights.bin", "", ""));
        const ProcessResult made =
            run_process(VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "params.txt"}, dir.root);
        EXPECT_EQ(made.exit_status, 0) << made.err;
        const Bytes tsb = read_file(dir.path("network.tsb"));
        const Bytes lvq = word_reversed(
            Bytes(tsb.begin(), tsb.begin() + static_cast<long>(tsb_packages_end(tsb))));
        lvq_size = lvq.size();
        write_file(dir.path("in.lvq"), lvq);
        mkdir(dir.path("out").c_str(), 0755);

        const ProcessResult base = run_process(OSTREL_BIN, args, dir.root);
        EXPECT_EQ(base.exit_status, 0) << base.out << base.err;
        refs.baseline = read_file(output);
        refs.packages_end = tsb_packages_end(refs.baseline);
    }
};

Expectation ostrel_rule(const OstrelSet& set, const CountedCall& call) {
    Expectation shared;
    if (shared_expectation(call, kOutputName, "out/converted.tsb", shared)) {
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
        // Any read of the input, the first block or one while the output is
        // written.
        if (kind == "read") {
            return verdict(RunStatus::DataError,
                           "error: read -1/" + std::to_string(set.lvq_size) + " bytes\n");
        }
    }
    return no_rule();
}

Expectation ostrel_expectation(const OstrelSet& set, const CountedCall& call) {
    Expectation expected = ostrel_rule(set, call);
    // "format ok" is printed once the input has been read whole, or before
    // the message of any later failure; a failed read never prints it.
    const bool reading = call.kind == "read" && call.name == "in.lvq";
    expected.format_ok = call.phase != "input" && !reading;
    return expected;
}

FaultTable ostrel_table(const OstrelSet& set) {
    return {
        .program = OSTREL_BIN,
        .args = set.args,
        .cwd = set.dir.root,
        .output = set.output,
        .refs = &set.refs,
        .output_name = kOutputName,
        .output_dir = set.dir.path("out"),
        // The first block of the input is read and checked before the
        // output is taken.
        .ends_input =
            [](const CountedCall& call) { return call.kind == "read" && call.name == "in.lvq"; },
        .expectation = [&set](const CountedCall& call) { return ostrel_expectation(set, call); }};
}

class OstrelFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(OstrelFaults, EveryCallOfAKindEndsAsTheFailureTableSays) {
    OstrelSet set;
    ASSERT_EQ(tsb_packages_end(set.refs.baseline), set.lvq_size);
    run_fault_table(ostrel_table(set), GetParam());
}

TEST_P(OstrelFaults, EveryCallOfAKindWithANamedNewFile) {
    OstrelSet set;
    run_fault_table(ostrel_table(set), GetParam(), {"SDT_FAULT_NO_TMPFILE=1"});
}

INSTANTIATE_TEST_SUITE_P(AllKinds, OstrelFaults, ::testing::ValuesIn(kFaultKinds));

TEST(OstrelSignals, ASignalAtEachStageLeavesTheDirectoryAsItWas) {
    OstrelSet set;
    for (const bool named : {false, true}) {
        run_signal_rows(ostrel_table(set), named, false);
    }
    run_signal_rows(ostrel_table(set), false, true);
}

}  // namespace
