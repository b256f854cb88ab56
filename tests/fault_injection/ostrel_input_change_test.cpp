// Ostrel reads its input once, block by block, through one descriptor: an
// input that cannot be read whole, or that shrinks, grows or is rewritten
// while it is read, ends the run with a Data Error and leaves the output as it
// was; one replaced by a rename meanwhile is converted wholly as it was when
// it was opened. Never a mix of two versions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

constexpr const char* kOutputName = "converted.tsb";
constexpr size_t kBlock = 65536;

struct InputChangeSet {
    TempDir dir;
    std::vector<std::string> args = {"Ostrel", "-r",        "network_info.txt",
                                     "-o",     kOutputName, "in.lvq"};
    std::string output = dir.path(kOutputName);
    // Several read blocks and a piece of one.
    Bytes lvq = pattern_bytes(5 * kBlock + 20, 9);
    Bytes baseline;  // the output of a run in which nothing changes

    InputChangeSet() {
        put_network_info(dir);
        lvq[0] = '4';
        lvq[1] = '6';
        lvq[2] = '4';
        lvq[3] = '9';
        write_file(dir.path("in.lvq"), lvq);
        const ProcessResult r = run_process(OSTREL_BIN, args, dir.root);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        baseline = read_file(output);
    }

    // Runs Ostrel with in.lvq changed right before its n-th read: cut to size,
    // after the bytes of source (if any) have been written over its start.
    // With replace, source is renamed over in.lvq instead.
    FaultRun run_changed(unsigned long read, size_t size, const std::string& source = "",
                         bool replace = false) {
        write_file(dir.path("in.lvq"), lvq);
        write_file(output, earlier_output());
        std::vector<std::string> extra = {"SDT_FAULT_SHRINK_KIND=read"};
        if (!source.empty()) {
            extra.push_back(
                std::string(replace ? "SDT_FAULT_RENAME_OVER=" : "SDT_FAULT_OVERWRITE=") +
                dir.path(source));
        }
        return run_with_fault(
            OSTREL_BIN, args, dir.root, dir.path("report.txt"), "", 0,
            dir.path("in.lvq") + ":" + std::to_string(read) + ":" + std::to_string(size), extra);
    }
};

TEST(OstrelInputChange, AnInputThatShrinksWhileReadIsADataErrorWithoutOutput) {
    InputChangeSet set;
    const size_t size = set.lvq.size();
    struct Case {
        const char* what;
        unsigned long read;  // the change comes before this read of the input
        size_t new_size;
        size_t read_in_all;  // what the message reports as read
    };
    const Case cases[] = {
        {"emptied after the first block", 2, 0, kBlock},
        {"cut in the third block", 2, 2 * kBlock + 100, 2 * kBlock + 100},
        {"cut before the last piece", 6, 5 * kBlock, 5 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FaultRun run = set.run_changed(c.read, c.new_size);
        EXPECT_TRUE(run.reached) << "the input was not changed";
        EXPECT_EQ(run.process.exit_status, 1);
        EXPECT_EQ(run.process.out, "Data Error\n");
        EXPECT_EQ(run.process.err, "error: read " + std::to_string(c.read_in_all) + "/" +
                                       std::to_string(size) + " bytes\n");
        EXPECT_TRUE(read_file(set.output) == earlier_output());
    }
}

TEST(OstrelInputChange, AnInputRewrittenOrGrownWhileReadIsADataErrorWithoutOutput) {
    InputChangeSet set;
    const size_t size = set.lvq.size();
    const std::string changed = "error: input file in.lvq changed during the run\n";
    // The magic rewritten after the first block was checked (as "format ok"
    // printed into the input itself would), at the same size.
    write_text(set.dir.path("bad-magic"), "format ok\n");
    const FaultRun rewritten = set.run_changed(2, size, "bad-magic");
    EXPECT_TRUE(rewritten.reached);
    EXPECT_EQ(rewritten.process.exit_status, 1);
    EXPECT_EQ(rewritten.process.out, "format ok\nData Error\n");
    EXPECT_NE(rewritten.process.err.find(changed), std::string::npos) << rewritten.process.err;
    EXPECT_TRUE(read_file(set.output) == earlier_output());

    const FaultRun grown = set.run_changed(3, size + 4096);
    EXPECT_TRUE(grown.reached);
    EXPECT_EQ(grown.process.exit_status, 1);
    EXPECT_EQ(grown.process.out, "format ok\nData Error\n");
    EXPECT_NE(grown.process.err.find(changed), std::string::npos) << grown.process.err;
    EXPECT_TRUE(read_file(set.output) == earlier_output());
}

// An input whose length is not a multiple of 4 is read to its end before its
// Internal Error: one that cannot be read whole, or that shrinks, after its
// first block is a Data Error, as it would be for any length.
TEST(OstrelInputChange, AnInputNotAMultipleOf4IsReadToItsEndFirst) {
    InputChangeSet set;
    set.lvq.resize(set.lvq.size() + 2, 0x5A);
    const size_t size = set.lvq.size();
    write_file(set.dir.path("in.lvq"), set.lvq);
    // Without a fault, traced: read whole, then the Internal Error.
    const std::string trace = set.dir.path("odd.txt");
    const FaultRun whole =
        run_with_fault(OSTREL_BIN, set.args, set.dir.root, set.dir.path("report.txt"), "", 0, "",
                       {"SDT_FAULT_TRACE=" + trace});
    EXPECT_EQ(whole.process.exit_status, 1);
    EXPECT_EQ(whole.process.out, "format ok\nInternal Error\n");
    EXPECT_EQ(whole.process.err, "");
    const std::vector<unsigned long> reads =
        call_indices(trace, "read", [](const std::string& name) { return name == "in.lvq"; });
    ASSERT_EQ(reads.size(), 6u);

    for (const bool shrink : {true, false}) {
        SCOPED_TRACE(shrink ? "shrunk in the third block" : "third read fails");
        write_file(set.dir.path("in.lvq"), set.lvq);
        write_file(set.output, earlier_output());
        const FaultRun run =
            shrink ? set.run_changed(2, 2 * kBlock + 100)
                   : run_with_fault(OSTREL_BIN, set.args, set.dir.root, set.dir.path("report.txt"),
                                    "read", reads[2], "", {});
        EXPECT_TRUE(run.reached);
        EXPECT_EQ(run.process.exit_status, 1);
        EXPECT_EQ(run.process.out, "Data Error\n");
        EXPECT_EQ(run.process.err, "error: read " +
                                       (shrink ? std::to_string(2 * kBlock + 100) : "-1") + "/" +
                                       std::to_string(size) + " bytes\n");
        EXPECT_TRUE(read_file(set.output) == earlier_output());
    }
}

// Replaced by a rename (mv) between two reads: the run goes on with the file
// it opened, and the output is made wholly from that first version.
TEST(OstrelInputChange, AnInputReplacedByARenameIsConvertedInItsFirstVersion) {
    InputChangeSet set;
    Bytes other = pattern_bytes(set.lvq.size(), 3);
    std::copy(set.lvq.begin(), set.lvq.begin() + 4, other.begin());
    for (const unsigned long read : {2ul, 4ul}) {
        SCOPED_TRACE(read);
        write_file(set.dir.path("other.lvq"), other);
        const FaultRun run = set.run_changed(read, 0, "other.lvq", true);
        EXPECT_NE(run.report.find("rename-over"), std::string::npos) << run.report;
        EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
        EXPECT_EQ(run.process.out, "format ok\n");
        EXPECT_TRUE(read_file(set.output) == set.baseline);
    }
}

// In place the input is replaced only at the end: when a reading fails, the
// input is left as it was.
TEST(OstrelInputChange, AFailedReadingInPlaceLeavesTheInputWhole) {
    InputChangeSet set;
    const std::vector<std::string> in_place = {"Ostrel", "-r",     "network_info.txt",
                                               "-o",     "in.lvq", "in.lvq"};
    const std::string trace = set.dir.path("in-place.txt");
    trace_calls(OSTREL_BIN, in_place, set.dir.root, trace);
    ASSERT_TRUE(read_file(set.dir.path("in.lvq")) == set.baseline)
        << "the traced run did not convert in place";
    const std::vector<unsigned long> reads =
        call_indices(trace, "read", [](const std::string& name) { return name == "in.lvq"; });
    ASSERT_EQ(reads.size(), 6u);

    for (const unsigned long read : {reads.front(), reads[3], reads.back()}) {
        SCOPED_TRACE(read);
        write_file(set.dir.path("in.lvq"), set.lvq);
        const auto before = directory_snapshot(set.dir.root);
        const FaultRun run = run_with_fault(OSTREL_BIN, in_place, set.dir.root,
                                            set.dir.path("report.txt"), "read", read);
        EXPECT_TRUE(run.reached);
        EXPECT_EQ(run.process.exit_status, 1);
        EXPECT_EQ(run.process.out, "Data Error\n");
        EXPECT_EQ(run.process.err, "error: read -1/" + std::to_string(set.lvq.size()) + " bytes\n");
        auto after = directory_snapshot(set.dir.root);
        after.erase("report.txt");
        auto expected = before;
        expected.erase("report.txt");
        EXPECT_TRUE(after == expected);
    }
}

}  // namespace
