#include "package_writer.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

// Runs the writer with standard error captured.
struct WriteOutcome {
    int result;
    std::string err;
};

WriteOutcome write_captured(const std::string& path, const Bytes& package, size_t length,
                            bool append) {
    testing::internal::CaptureStderr();
    const int result = write_package_file(path.c_str(), package.data(), length, append);
    return {result, testing::internal::GetCapturedStderr()};
}

}  // namespace

TEST(OutputPath, PrefixGetsTsbWithNothingInBetween) {
    EXPECT_EQ(make_output_path("network"), "network.tsb");
    EXPECT_EQ(make_output_path("out/dir/name.v2"), "out/dir/name.v2.tsb");
}

TEST(PackageWriter, ReversesEveryWord) {
    TempDir dir;
    const std::string path = dir.path("a.tsb");
    // Magic, download_size 80, current_num 1 / total_num 2, end magic.
    const Bytes package = {'4',  '6',  '4',  '9',  0x50, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x02, 0x00, '5',  '9',  '6',  '3'};
    const WriteOutcome outcome = write_captured(path, package, package.size(), false);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.err, "");
    const Bytes expected = {0x39, 0x34, 0x36, 0x34, 0x00, 0x00, 0x00, 0x50,
                            0x00, 0x02, 0x00, 0x01, 0x33, 0x36, 0x39, 0x35};
    EXPECT_EQ(read_file(path), expected);
}

TEST(PackageWriter, CreateEmptiesAndAppendAdds) {
    TempDir dir;
    const std::string path = dir.path("b.tsb");
    write_file(path, Bytes(100, 0xFF));  // an older, longer file
    const Bytes first = {1, 2, 3, 4};
    const Bytes second = {5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(write_captured(path, first, 4, false).result, 0);
    EXPECT_EQ(read_file(path), (Bytes{4, 3, 2, 1}));
    ASSERT_EQ(write_captured(path, second, 8, true).result, 0);
    EXPECT_EQ(read_file(path), (Bytes{4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}));

    // Appending to a missing file creates it.
    const std::string fresh = dir.path("fresh.tsb");
    ASSERT_EQ(write_captured(fresh, first, 4, true).result, 0);
    EXPECT_EQ(read_file(fresh), (Bytes{4, 3, 2, 1}));
}

TEST(PackageWriter, FailureRows) {
    TempDir dir;
    const Bytes package(1048576, 0x11);

    // A length that is not a multiple of 4 fails without a message or a file.
    const WriteOutcome odd = write_captured(dir.path("odd.tsb"), package, 10, false);
    EXPECT_EQ(odd.result, -1);
    EXPECT_EQ(odd.err, "");
    EXPECT_FALSE(file_exists(dir.path("odd.tsb")));

    // A missing directory.
    const std::string missing = dir.path("no/such/dir.tsb");
    const WriteOutcome open_failed = write_captured(missing, package, 16, false);
    EXPECT_EQ(open_failed.result, -1);
    EXPECT_EQ(open_failed.err, "error: fopen " + missing + "\n");

    // A full disk, met while the stream takes the words.
    const WriteOutcome short_write = write_captured("/dev/full", package, package.size(), false);
    EXPECT_EQ(short_write.result, -1);
    EXPECT_EQ(short_write.err.rfind("error: fwrite ", 0), 0u) << short_write.err;
    EXPECT_NE(short_write.err.find("/1048576 bytes\n"), std::string::npos) << short_write.err;

    // A full disk met only when the close flushes a small package.
    const WriteOutcome close_failed = write_captured("/dev/full", package, 16, true);
    EXPECT_EQ(close_failed.result, -1);
    EXPECT_EQ(close_failed.err, "error: fclose /dev/full\n");
}
