// tsbinfo --verify FILE --provenance STATEMENT compares what the recorded
// command read: an input replaced by a rename (as an mv loop would) between
// the check of the recorded digests and the command's own open gives the
// digest of the bytes the command used, never "same" beside an output made
// from other bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

TEST(ProvenanceSwap, AnInputReplacedBeforeTheCommandOpensItIsTheOneCompared) {
    const TempDir dir;
    write_file(dir.path("fw.bin"), pattern_bytes(3000, 4));
    write_file(dir.path("weights.bin"), pattern_bytes(5000, 16));
    write_file(dir.path("other.bin"), pattern_bytes(5000, 61));
    put_network_info(dir);
    write_text(dir.path("params.txt"),
               "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\ntarget_addr: 0\n"
               "[IMAGE_FILE]\ntarget_id: 10\nfile_name: weights.bin\ntarget_addr: 0\n");
    ASSERT_EQ(run_process(VENDRAK_BIN,
                          {"Vendrak", "-r", "network_info.txt", "-o", "set", "params.txt"},
                          dir.root)
                  .exit_status,
              0);
    const ProcessResult made = run_process(
        TSBINFO_BIN,
        {"tsbinfo", "--provenance", "set.tsb", "--", "Vendrak", "-r", "network_info.txt", "-o",
         "set", "params.txt"},
        dir.root);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    write_text(dir.path("statement.json"), made.out);
    const std::vector<std::string> check = {"tsbinfo", "--verify", "set.tsb", "--provenance",
                                            "statement.json"};
    const ProcessResult sound = run_process(TSBINFO_BIN, check, dir.root);
    ASSERT_EQ(sound.exit_status, 0) << sound.out << sound.err;

    // The opens of weights.bin: the check of its recorded digest first, then
    // the command's.
    const std::string trace = dir.path("trace.txt");
    trace_calls(TSBINFO_BIN, check, dir.root, trace);
    const std::vector<unsigned long> opens =
        call_indices(trace, "open", [](const std::string& name) {
            return name.find("weights.bin") != std::string::npos;
        });
    ASSERT_GE(opens.size(), 2u);

    const Bytes original = read_file(dir.path("weights.bin"));
    for (const unsigned long open : {opens[0], opens[1]}) {
        SCOPED_TRACE("renamed over at open " + std::to_string(open));
        write_file(dir.path("weights.bin"), original);
        write_file(dir.path("swap.bin"), read_file(dir.path("other.bin")));
        const FaultRun run = run_with_fault(
            TSBINFO_BIN, check, dir.root, dir.path("report.txt"), "", 0,
            dir.path("weights.bin") + ":" + std::to_string(open) + ":0",
            {"SDT_FAULT_SHRINK_KIND=open", "SDT_FAULT_RENAME_OVER=" + dir.path("swap.bin")});
        ASSERT_TRUE(run.reached) << run.report;
        // The command made its file from other.bin, and the dependency says
        // it differs from the statement.
        EXPECT_EQ(run.process.exit_status, 1) << run.process.out << run.process.err;
        EXPECT_EQ(run.process.out.find("made by the recorded command"), std::string::npos)
            << run.process.out;
        EXPECT_NE(run.process.out.find("weights.bin: sha256 "),
                  std::string::npos)
            << run.process.out;
    }
    write_file(dir.path("weights.bin"), original);
}

}  // namespace
