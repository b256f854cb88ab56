// Vendrak on a seven-package set with three firmware images and the weights,
// with each counted C library call made to fail in turn: every run must end
// with the verdict that the failure tables give for its step, or go on to the
// output that a run without the fault (or without the weights) makes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "package_format.h"
#include "parameter_sections.h"
#include "process_runner.h"
#include "test_files.h"
#include "tsb_packages.h"

namespace {

constexpr size_t kWeightsSize = 6900000;  // seven packages after the firmware
constexpr const char* kOutputName = "packaged-set.tsb";

struct Firmware {
    const char* name;
    uint32_t target;
    size_t size;
};
constexpr Firmware kFirmware[] = {{"fw4.bin", 4, 1000}, {"fw8.bin", 8, 20003}, {"fw9.bin", 9, 100}};

// Each image at the address of its target times 0x10000.
std::string section(uint32_t target, const std::string& file, const std::string& version) {
    return image_section(hex_text(target), file, hex_text(target << 16), version);
}

std::string firmware_sections() {
    std::string text;
    for (const Firmware& fw : kFirmware) {
        text += section(fw.target, fw.name, std::string("FW-") + std::to_string(fw.target));
    }
    return text;
}

// The set on disk, and what a run without faults makes of it.
struct VendrakSet {
    TempDir dir;
    std::vector<std::string> args = {"Vendrak", "-r", "network_info.txt", "-v",
                                     "PKT-7",   "-o", "out/packaged-set", "params.txt"};
    std::string output = dir.path("out/packaged-set.tsb");
    References refs;

    VendrakSet() {
        for (const Firmware& fw : kFirmware) {
            write_file(dir.path(fw.name), pattern_bytes(fw.size, fw.target));
        }
        restore_weights();
        put_network_info(dir);
        write_text(dir.path("params.txt"),
                   firmware_sections() + section(0x10, "weights.bin", "W-1"));
        write_text(dir.path("params_no_weights.txt"), firmware_sections());
        mkdir(dir.path("out").c_str(), 0755);

        const ProcessResult base = run_process(VENDRAK_BIN, args, dir.root);
        EXPECT_EQ(base.exit_status, 0) << base.out << base.err;
        refs.baseline = read_file(output);
        refs.packages_end = tsb_packages_end(refs.baseline);
        std::vector<std::string> no_weights = args;
        no_weights.back() = "params_no_weights.txt";
        no_weights[6] = "out/no-weights";
        const ProcessResult lean = run_process(VENDRAK_BIN, no_weights, dir.root);
        EXPECT_EQ(lean.exit_status, 0) << lean.out << lean.err;
        refs.without_weights = read_file(dir.path("out/no-weights.tsb"));
    }

    void restore_weights() { write_file(dir.path("weights.bin"), pattern_bytes(kWeightsSize, 16)); }
};

Expectation without_weights(const std::string& message) {
    Expectation e = unchanged(message);
    e.outcome = Outcome::WithoutWeights;
    return e;
}

// The failure tables, applied to this set's calls.
Expectation vendrak_expectation(const CountedCall& call) {
    Expectation shared;
    if (shared_expectation(call, kOutputName, "out/packaged-set.tsb", shared)) {
        return shared;
    }
    const std::string& kind = call.kind;
    const std::string& name = call.name;
    if (kind == "malloc" || kind == "calloc") {
        const size_t size = std::stoul(name);
        if (kind == "calloc" && call.index == 1) {
            return verdict(RunStatus::InternalError, "error: malloc\n");  // the entry table
        }
        if (kind == "malloc" && call.index == 1) {
            return verdict(RunStatus::InternalError, "file open failed\n");  // the stream
        }
        if (kind == "malloc" && size >= kPackageMaxSize) {
            return verdict(RunStatus::InternalError, "error: malloc\n");  // the package buffer
        }
        return no_rule();
    }
    if (kind == "stat" &&
        (name == "params.txt" || name == "weights.bin" || name.rfind("fw", 0) == 0)) {
        return unchanged();  // comparing the inputs with the output: no match
    }
    if (name == "params.txt") {
        if (kind == "fstat" && call.occurrence > 1) {
            return verdict(RunStatus::DataError, "error: fstat\n");  // the check of the inputs
        }
        if (kind == "open" || kind == "fstat") {
            return verdict(RunStatus::InternalError, "file open failed\n");
        }
        if (kind == "fgets") {
            // The n-th line read fails: line n is reported.
            return verdict(RunStatus::InternalError, "error: read failed in params.txt (line " +
                                                         std::to_string(call.occurrence) + ")\n");
        }
        return kind == "fclose" ? unchanged() : no_rule();
    }
    const bool firmware = name.rfind("fw", 0) == 0;
    if (firmware || name == "weights.bin") {
        const std::string message =
            kind == "open" ? "error: open " + name + "\n" : "error: " + kind + "\n";
        if (kind == "fstat" && call.occurrence > 1) {
            return verdict(RunStatus::DataError, message);  // the check of the inputs
        }
        if (kind == "open" || kind == "fstat") {
            if (call.occurrence == 1) {
                // Planning leaves it out and goes on; the next look opens it again.
                return unchanged(message);
            }
            if (firmware) {
                return verdict(RunStatus::DataError, message);
            }
            if (call.occurrence <= 3) {
                return without_weights(message);  // reading the images, splitting
            }
            return verdict(RunStatus::DataError, message);  // reading a chunk
        }
        if (kind == "read") {
            return verdict(RunStatus::DataError, "error: read -1/");
        }
        if (kind == "lseek") {
            return verdict(RunStatus::DataError, "error: lseek\n");
        }
        return no_rule();
    }
    return no_rule();
}

FaultTable vendrak_table(const VendrakSet& set) {
    return {.program = VENDRAK_BIN,
            .args = set.args,
            .cwd = set.dir.root,
            .output = set.output,
            .refs = &set.refs,
            .output_name = kOutputName,
            .output_dir = set.dir.path("out"),
            .ends_input = nullptr,
            .expectation = vendrak_expectation};
}

class VendrakFaults : public ::testing::TestWithParam<const char*> {};

TEST_P(VendrakFaults, EveryCallOfAKindEndsAsTheFailureTablesSay) {
    VendrakSet set;
    ASSERT_GT(set.refs.packages_end, 0u);
    run_fault_table(vendrak_table(set), GetParam());
}

// The same on a file system without unnamed files: the new file has a
// hidden name from the start, and every failure removes it.
TEST_P(VendrakFaults, EveryCallOfAKindWithANamedNewFile) {
    VendrakSet set;
    run_fault_table(vendrak_table(set), GetParam(), {"SDT_FAULT_NO_TMPFILE=1"});
}

INSTANTIATE_TEST_SUITE_P(AllKinds, VendrakFaults, ::testing::ValuesIn(kFaultKinds));

TEST(VendrakSignals, ASignalAtEachStageLeavesTheDirectoryAsItWas) {
    VendrakSet set;
    for (const bool named : {false, true}) {
        run_signal_rows(vendrak_table(set), named, false);
    }
    // An unnamed new file goes with the process, even on SIGKILL.
    run_signal_rows(vendrak_table(set), false, true);
}

TEST(VendrakFaults, ReferenceSetsAreSound) {
    VendrakSet set;
    for (const char* name : {"out/packaged-set.tsb", "out/no-weights.tsb"}) {
        const ProcessResult check =
            run_process(TSBINFO_BIN, {"tsbinfo", "--check", name}, set.dir.root);
        EXPECT_EQ(check.exit_status, 0) << name << "\n" << check.out << check.err;
    }
    EXPECT_EQ(set.refs.baseline.size() - set.refs.packages_end,
              set.refs.without_weights.size() - tsb_packages_end(set.refs.without_weights));
}

// The weights file shrinks during the run, at each fstat in turn: before the
// run opens it the whole run sees the shorter file; once it is open the run
// stops with a Data Error (a chunk's read comes up short, or the check of the
// inputs finds the change) and the earlier output stays.
TEST(VendrakFaults, WeightsShrinkingDuringTheRun) {
    VendrakSet set;
    constexpr size_t kShrunk = 3000000;
    const std::string trace = set.dir.path("trace.txt");
    trace_calls(VENDRAK_BIN, set.args, set.dir.root, trace);
    const unsigned long fstats = calls_of_kind(trace, "fstat");

    // The set that the shorter weights make.
    ASSERT_EQ(truncate(set.dir.path("weights.bin").c_str(), kShrunk), 0);
    ASSERT_EQ(run_process(VENDRAK_BIN, set.args, set.dir.root).exit_status, 0);
    const Bytes shrunk = read_file(set.output);

    int refused = 0;
    for (unsigned long n = 1; n <= fstats + 1; ++n) {
        SCOPED_TRACE(n);
        set.restore_weights();
        write_file(set.output, earlier_output());
        const std::string shrink =
            set.dir.path("weights.bin") + ":" + std::to_string(n) + ":" + std::to_string(kShrunk);
        const FaultRun run = run_with_fault(VENDRAK_BIN, set.args, set.dir.root,
                                            set.dir.path("report.txt"), "", 0, shrink);
        ASSERT_EQ(run.reached, n <= fstats) << run.report;
        ASSERT_EQ(run.process.signal, 0);
        ASSERT_FALSE(has_crash_report(run.process.err)) << run.process.err;
        if (run.process.exit_status == 0) {
            EXPECT_EQ(run.process.out, "");
            const Bytes output = read_file(set.output);
            EXPECT_TRUE(output == set.refs.baseline || output == shrunk);
        } else {
            EXPECT_EQ(run.process.exit_status, 1);
            EXPECT_EQ(run.process.out, "Data Error\n");
            EXPECT_TRUE(
                run.process.err.find("error: read ") != std::string::npos ||
                run.process.err.find("error: input file weights.bin changed during the run\n") !=
                    std::string::npos)
                << run.process.err;
            EXPECT_TRUE(read_file(set.output) == earlier_output());
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
}

// Each input rewritten in place (same size, other bytes) between two reads of
// the run, or replaced by a rename: a rewrite is a Data Error that names the
// file and leaves the earlier output; a rename leaves the run with the file it
// opened, and the output is the one the first versions make.
TEST(VendrakFaults, AnInputChangedDuringTheRun) {
    VendrakSet set;
    const std::string trace = set.dir.path("trace.txt");
    trace_calls(VENDRAK_BIN, set.args, set.dir.root, trace);
    // The change comes at the last read of the run (network_info.txt is read
    // last), so every input has been opened and read by then.
    const unsigned long reads = calls_of_kind(trace, "read");
    ASSERT_GT(reads, 2u);
    for (const char* name :
         {"params.txt", "fw4.bin", "fw8.bin", "weights.bin", "network_info.txt"}) {
        SCOPED_TRACE(name);
        const Bytes original = read_file(set.dir.path(name));
        Bytes other = original;
        for (uint8_t& byte : other) {
            byte = byte == ' ' ? '\t' : (byte == '\n' ? '\n' : static_cast<uint8_t>(byte ^ 1));
        }
        write_file(set.dir.path("other"), other);
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(replace ? "replaced by a rename" : "rewritten in place");
            write_file(set.dir.path(name), original);
            write_file(set.output, earlier_output());
            write_file(set.dir.path("other"), other);
            std::vector<std::string> extra = {"SDT_FAULT_SHRINK_KIND=read"};
            extra.push_back((replace ? "SDT_FAULT_RENAME_OVER=" : "SDT_FAULT_OVERWRITE=") +
                            set.dir.path("other"));
            const FaultRun run = run_with_fault(VENDRAK_BIN, set.args, set.dir.root,
                                                set.dir.path("report.txt"), "", 0,
                                                set.dir.path(name) + ":" + std::to_string(reads) +
                                                    ":" + std::to_string(original.size()),
                                                extra);
            ASSERT_TRUE(run.reached) << run.report;
            if (replace) {
                EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
                EXPECT_TRUE(read_file(set.output) == set.refs.baseline);
            } else {
                EXPECT_EQ(run.process.exit_status, 1);
                EXPECT_EQ(run.process.out, "Data Error\n");
                EXPECT_NE(run.process.err.find(std::string("error: input file ") + name +
                                               " changed during the run\n"),
                          std::string::npos)
                    << run.process.err;
                EXPECT_TRUE(read_file(set.output) == earlier_output());
            }
        }
        write_file(set.dir.path(name), original);
    }
}

}  // namespace
