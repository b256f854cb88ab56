// A read error in Vendrak's parameter file ends the run with "error: read
// failed in <path> (line N)" and Internal Error, N being the number the line
// would have had; before, reading stopped as at the end of the file and the
// sections after it were silently dropped. End of file is no error.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fault_run.h"
#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// Two firmware images; the second section starts at line 12, so that a
// failing 12th line read would drop it without the check.
struct ReadErrorSet {
    TempDir dir;
    ReadErrorSet() {
        write_file(dir.path("fw4.bin"), pattern_bytes(100, 4));
        write_file(dir.path("fw8.bin"), pattern_bytes(200, 8));
        put_network_info(dir);
        write_text(dir.path("params.txt"),
                   "# two images\n"
                   "\n"
                   "[IMAGE_FILE]\n"
                   "target_id: 4\n"
                   "file_name: fw4.bin\n"
                   "target_addr: 0x1000\n"
                   "version_str: FW4\n"
                   "\n"
                   "\n"
                   "# the next image\n"
                   "\n"
                   "[IMAGE_FILE]\n"
                   "target_id: 8\n"
                   "file_name: fw8.bin\n"
                   "version_str: FW8\n");
        mkdir(dir.path("params.d").c_str(), 0755);
    }
};

TEST(ParameterReadError, FailsTheRunWithTheLineThatWasNotRead) {
    struct Case {
        const char* parameter_file;
        unsigned long failing_read;  // n-th line read fails; 0: none
        const char* err;             // standard error, exactly ("" for a whole run)
    };
    const Case cases[] = {
        {"params.txt", 1, "error: read failed in params.txt (line 1)\n"},
        {"params.txt", 12, "error: read failed in params.txt (line 12)\n"},
        {"params.txt", 15, "error: read failed in params.txt (line 15)\n"},
        // The read after the last line meets the end of the file: a read
        // error there is still an error.
        {"params.txt", 16, "error: read failed in params.txt (line 16)\n"},
        {"./params.txt", 3, "error: read failed in ./params.txt (line 3)\n"},
        // A directory opens as a stream, but its first read fails.
        {"params.d", 0, "error: read failed in params.d (line 1)\n"},
        {"params.txt", 17, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter_file) + " read " + std::to_string(c.failing_read));
        ReadErrorSet set;
        const FaultRun run = run_with_fault(
            VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "-o", "out", c.parameter_file},
            set.dir.root, set.dir.path("report.txt"), c.failing_read > 0 ? "fgets" : "",
            c.failing_read);
        if (c.err[0] == '\0') {
            EXPECT_FALSE(run.reached);
            EXPECT_EQ(run.process.exit_status, 0) << run.process.err;
            EXPECT_EQ(run.process.out, "");
            EXPECT_TRUE(file_exists(set.dir.path("out.tsb")));
            continue;
        }
        EXPECT_EQ(run.reached, c.failing_read > 0) << run.report;
        EXPECT_EQ(run.process.exit_status, 1);
        EXPECT_EQ(run.process.out, "Internal Error\n");
        EXPECT_EQ(run.process.err, c.err);
        EXPECT_FALSE(file_exists(set.dir.path("out.tsb")));
    }
}

}  // namespace
