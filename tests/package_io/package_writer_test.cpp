#include "package_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "memory_output.h"
#include "test_files.h"

namespace {

// Runs the writer on output with its messages collected.
struct WriteOutcome {
    int result;
    std::string err;
};

WriteOutcome write_collected(RunOutput& output, const Bytes& package, size_t length) {
    CollectedMessages messages;
    const int result = write_package(output, package.data(), length);
    return {result, messages.err};
}

}  // namespace

TEST(PackageWriter, ReversesEveryWord) {
    MemoryOutput memory;
    // Magic, download_size 80, current_num 1 / total_num 2, end magic.
    const Bytes package = {'4',  '6',  '4',  '9',  0x50, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x02, 0x00, '5',  '9',  '6',  '3'};
    const WriteOutcome outcome = write_collected(memory.output, package, package.size());
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.err, "");
    const Bytes expected = {0x39, 0x34, 0x36, 0x34, 0x00, 0x00, 0x00, 0x50,
                            0x00, 0x02, 0x00, 0x01, 0x33, 0x36, 0x39, 0x35};
    EXPECT_EQ(memory.bytes(), expected);
}

TEST(PackageWriter, EachPackageFollowsTheLast) {
    MemoryOutput memory;
    const Bytes first = {1, 2, 3, 4};
    const Bytes second = {5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(write_collected(memory.output, first, 4).result, 0);
    EXPECT_EQ(memory.bytes(), (Bytes{4, 3, 2, 1}));
    ASSERT_EQ(write_collected(memory.output, second, 8).result, 0);
    EXPECT_EQ(memory.bytes(), (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}));
}

TEST(PackageWriter, FailureRows) {
    const Bytes package(1048576, 0x11);

    // A length that is not a multiple of 4 fails without a message or a byte.
    MemoryOutput memory;
    const WriteOutcome odd = write_collected(memory.output, package, 10);
    EXPECT_EQ(odd.result, -1);
    EXPECT_EQ(odd.err, "");
    EXPECT_EQ(memory.bytes(), Bytes{});

    // A full disk, met while the output takes the words.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    RunOutput output;
    adopt_output_descriptor(output, full, "/dev/full");
    const WriteOutcome short_write = write_collected(output, package, package.size());
    EXPECT_EQ(short_write.result, -1);
    EXPECT_EQ(short_write.err.rfind("error: fwrite ", 0), 0u) << short_write.err;
    EXPECT_NE(short_write.err.find("/1048576 bytes\n"), std::string::npos) << short_write.err;

    // A full disk met by a package smaller than a stream's buffer: reported as
    // the close that would have flushed it.
    const WriteOutcome close_failed = write_collected(output, package, 16);
    EXPECT_EQ(close_failed.result, -1);
    EXPECT_EQ(close_failed.err, "error: fclose /dev/full\n");
    ::close(full);
}
