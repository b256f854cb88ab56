// Files that once made a program misbehave, found by the fuzz harnesses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "process_runner.h"

namespace {

// Under AddressSanitizer an allocation above 256 MiB stops the process with a
// report; elsewhere the option does nothing.
std::vector<std::string> bounded_memory() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    const std::string before =
        inherited != nullptr && inherited[0] != '\0' ? std::string(inherited) + ":" : "";
    return {"ASAN_OPTIONS=" + before + "max_allocation_size_mb=256"};
}

// A trailer member header that declares a name of 2,239,128,588 bytes in a
// file of 1,839: the reader reports it, and libarchive never gets to
// allocate a buffer for that name (it only reads a trailer whose headers the
// walk has followed to the end).
TEST(FuzzRegressions, HugeMemberNameIsReportedWithoutAllocatingIt) {
    const ProcessResult result =
        run_process_env(TSBINFO_BIN, {"tsbinfo", "--check", FIXTURE_DIR "/huge_member_name.tsb"},
                        "", bounded_memory());
    EXPECT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("trailer: namesize 2239128588 of the member header at offset 240 "
                              "is out of range"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
}

}  // namespace
