// tsbinfo --check with each allocation made to fail in turn: a failure of
// the machine is never reported as a fault of the file. Every run ends with
// the verdict of a run without the fault, or with exit status 2 and one line
// that names the cause.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

TEST(TsbinfoAllocationFaults, NoMemoryIsNeverAFaultOfTheFile) {
    TempDir dir;
    put_network_info(dir);
    write_file(dir.path("fw.bin"), pattern_bytes(100, 4));
    write_file(dir.path("weights.bin"), pattern_bytes(300, 16));
    write_text(dir.path("params.txt"),
               "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\n"
               "[IMAGE_FILE]\ntarget_id: 10\nfile_name: weights.bin\n");
    const ProcessResult made =
        run_process(VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "params.txt"}, dir.root);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::vector<std::string> args = {"tsbinfo", "--check", "network.tsb"};
    const std::string sound = "network.tsb: sound\n";

    const std::string trace = dir.path("trace.txt");
    // libarchive's newc writer does not check the allocation of its
    // end-of-archive entry when it closes (Vendrak and Ostrel share that
    // writer): that allocation failing crashes inside the library. It is the
    // last calloc of the check, which ends by writing the expected trailer;
    // that one run is left out.
    unsigned long archive_close = 0;
    for (const CountedCall& call : trace_calls(TSBINFO_BIN, args, dir.root, trace)) {
        if (call.kind == "calloc") {
            archive_close = call.index;
        }
    }
    for (const char* kind : {"malloc", "calloc"}) {
        const unsigned long calls = calls_of_kind(trace, kind);
        ASSERT_GT(calls, 0u) << kind;
        for (unsigned long n = 1; n <= calls; ++n) {
            if (std::string(kind) == "calloc" && n == archive_close) {
                continue;
            }
            const FaultRun run =
                run_with_fault(TSBINFO_BIN, args, dir.root, dir.path("report.txt"), kind, n);
            const ProcessResult& result = run.process;
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(n) + ": " + run.report);
            EXPECT_EQ(result.signal, 0) << result.err;
            if (result.exit_status == 0) {
                EXPECT_EQ(result.out, sound);
                continue;
            }
            EXPECT_EQ(result.exit_status, 2) << result.out << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("out of memory"), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

}  // namespace
