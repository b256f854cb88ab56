// Ostrel reads its input twice when the output is another file: once through,
// to check that it reads whole before the output is created, and again while
// the output is written. An input that cannot be read whole in the first
// reading leaves any existing output untouched; one that changes size between
// the two readings never ends as a success with a wrong output. In place, a
// failed reading leaves the input whole.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

constexpr const char* kOutputName = "converted.tsb";

struct InputChangeSet {
    TempDir dir;
    std::vector<std::string> args = {"Ostrel", "-r",        "network_info.txt",
                                     "-o",     kOutputName, "in.lvq"};
    std::string output = dir.path(kOutputName);
    // Several read blocks and a piece of one, so that the second reading has
    // a middle.
    Bytes lvq = pattern_bytes(5 * 65536 + 20, 9);
    Bytes baseline;  // the output of a run in which nothing changes
    std::vector<CountedCall> calls;

    InputChangeSet() {
        put_network_info(dir);
        lvq[0] = '4';
        lvq[1] = '6';
        lvq[2] = '4';
        lvq[3] = '9';
        write_file(dir.path("in.lvq"), lvq);
        calls = trace_calls(OSTREL_BIN, args, dir.root, dir.path("trace.txt"));
        baseline = read_file(output);
    }

    // The calls of a kind and name before the output is first touched.
    std::vector<CountedCall> before_output(const std::string& kind, const std::string& name) const {
        std::vector<CountedCall> found;
        for (const CountedCall& call : calls) {
            if (call.name == kOutputName) {
                break;
            }
            if (call.kind == kind && call.name == name) {
                found.push_back(call);
            }
        }
        return found;
    }

    // The first call of a kind on the output.
    unsigned long first_on_output(const std::string& kind) const {
        for (const CountedCall& call : calls) {
            if (call.kind == kind && call.name == kOutputName) {
                return call.index;
            }
        }
        return 0;
    }
};

TEST(OstrelInputChange, AnInputThatCannotBeReadWholeLeavesTheOutputAlone) {
    InputChangeSet set;
    ASSERT_GT(set.baseline.size(), set.lvq.size());
    const std::vector<CountedCall> first_reading = set.before_output("read", "in.lvq");
    ASSERT_GT(first_reading.size(), 2u);
    const std::string message = "error: read -1/" + std::to_string(set.lvq.size()) + " bytes\n";

    for (const CountedCall& call :
         {first_reading.front(), first_reading[first_reading.size() / 2], first_reading.back()}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE("read #" + std::to_string(call.index) +
                         (existing ? ", existing output" : ", no output"));
            std::remove(set.output.c_str());
            if (existing) {
                write_text(set.output, "an earlier output");
            }
            const FaultRun run = run_with_fault(OSTREL_BIN, set.args, set.dir.root,
                                                set.dir.path("report.txt"), "read", call.index);
            EXPECT_TRUE(run.reached);
            EXPECT_EQ(run.process.exit_status, 1);
            EXPECT_EQ(run.process.out, "Data Error\n");
            EXPECT_EQ(run.process.err, message);
            if (existing) {
                EXPECT_EQ(read_file(set.output), text_bytes("an earlier output"));
            } else {
                EXPECT_FALSE(file_exists(set.output));
            }
        }
    }
}

TEST(OstrelInputChange, AnInputThatChangesSizeBetweenTheReadingsIsNeverASuccess) {
    InputChangeSet set;
    ASSERT_GT(set.baseline.size(), set.lvq.size());
    // The output is examined (after it has been claimed) between the two
    // readings of the input: the input changes there.
    const unsigned long between = set.first_on_output("fstat");
    ASSERT_NE(between, 0u);
    const size_t size = set.lvq.size();

    struct Case {
        const char* what;
        size_t new_size;
    };
    const Case shrinking[] = {{"emptied", 0}, {"cut in a block", 2 * 65536 + 100}};
    for (const Case& c : shrinking) {
        SCOPED_TRACE(c.what);
        write_file(set.dir.path("in.lvq"), set.lvq);
        const FaultRun run =
            run_with_fault(OSTREL_BIN, set.args, set.dir.root, set.dir.path("report.txt"), "", 0,
                           "in.lvq:" + std::to_string(between) + ":" + std::to_string(c.new_size));
        EXPECT_TRUE(run.reached) << "the input was not changed";
        EXPECT_EQ(run.process.exit_status, 1);
        EXPECT_EQ(run.process.out, "format ok\nData Error\n");
        EXPECT_EQ(run.process.err, "error: read " + std::to_string(c.new_size) + "/" +
                                       std::to_string(size) + " bytes\n");
        // What was read before the end came goes out as converted packages.
        const Bytes output = read_file(set.output);
        EXPECT_LE(output.size(), c.new_size);
        EXPECT_TRUE(std::equal(output.begin(), output.end(), set.baseline.begin()));
    }

    // An input that grows is converted as long as it was when first read.
    write_file(set.dir.path("in.lvq"), set.lvq);
    const FaultRun grown =
        run_with_fault(OSTREL_BIN, set.args, set.dir.root, set.dir.path("report.txt"), "", 0,
                       "in.lvq:" + std::to_string(between) + ":" + std::to_string(size + 4096));
    EXPECT_TRUE(grown.reached);
    EXPECT_EQ(grown.process.exit_status, 0) << grown.process.err;
    EXPECT_EQ(grown.process.out, "format ok\n");
    EXPECT_TRUE(read_file(set.output) == set.baseline);
}

// In place the input is read whole into memory before it is emptied: when
// that reading fails, the input is left as it was.
TEST(OstrelInputChange, AFailedReadingInPlaceLeavesTheInputWhole) {
    InputChangeSet set;
    const std::vector<std::string> in_place = {"Ostrel", "-r",     "network_info.txt",
                                               "-o",     "in.lvq", "in.lvq"};
    const std::vector<CountedCall> calls =
        trace_calls(OSTREL_BIN, in_place, set.dir.root, set.dir.path("in-place.txt"));
    unsigned long last_read = 0;
    for (const CountedCall& call : calls) {
        if (call.kind == "read" && call.name == "in.lvq") {
            last_read = call.index;
        }
    }
    ASSERT_NE(last_read, 0u);
    ASSERT_TRUE(read_file(set.dir.path("in.lvq")) == set.baseline)
        << "the traced run did not convert in place";

    write_file(set.dir.path("in.lvq"), set.lvq);
    const FaultRun run = run_with_fault(OSTREL_BIN, in_place, set.dir.root,
                                        set.dir.path("report.txt"), "read", last_read);
    EXPECT_TRUE(run.reached);
    EXPECT_EQ(run.process.exit_status, 1);
    EXPECT_EQ(run.process.out, "format ok\nData Error\n");
    EXPECT_EQ(run.process.err, "error: read -1/" + std::to_string(set.lvq.size()) + " bytes\n");
    EXPECT_TRUE(read_file(set.dir.path("in.lvq")) == set.lvq);
}

}  // namespace
