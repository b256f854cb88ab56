// tsbinfo --extract with each of its own writing calls made to fail in turn:
// creating a file in DIR, writing it, closing it, renaming it into place, and
// flushing or closing standard output. Every such run must end with one
// message and exit status 1, and leave no file of its own in DIR, complete or
// partial: a fresh DIR is gone again, and with --force the old files stay as
// they were until the renames begin (a failed rename removes the files this
// run had already put in place, so the old ones they replaced are gone).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

// The calls that belong to writing the extraction and its report.
bool is_output_call(const CountedCall& call) {
    const bool staged =
        call.name.rfind('.', 0) == 0 && call.name.find(".tsbinfo-") != std::string::npos;
    if (call.kind == "open") {
        return staged || call.name == "out";
    }
    if (call.kind == "write" || call.kind == "close") {
        return staged;
    }
    if (call.kind == "fflush" || call.kind == "fclose") {
        return call.name == "stdout";
    }
    return call.kind == "rename";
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

        const Snapshot after = directory_snapshot(set.dir.root);
        if (!force || call.kind != "rename") {
            EXPECT_EQ(after, before) << context;
            continue;
        }
        // A rename failed: what is left of DIR are old files only.
        for (const auto& [name, contents] : after) {
            const auto old = before.find(name);
            EXPECT_TRUE(old != before.end() && old->second == contents)
                << name << " is not an old file: " << context;
        }
    }
    // Every file's creation, write, close and rename, and standard output.
    EXPECT_GE(faults, 4 * static_cast<int>(std::size(kExtractedNames)));
}

INSTANTIATE_TEST_SUITE_P(FreshAndForce, TsbinfoExtractFaults, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "force" : "fresh"; });

}  // namespace
