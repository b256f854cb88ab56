// A run's input snapshot: what it holds of the inputs the run opened, bytes
// entered under a name, the base folder, and one snapshot per run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "input_snapshot.h"
#include "test_files.h"

namespace {

int open_input(const std::string& path) {
    struct stat status {};
    bool fstat_failed = false;
    return open_run_input(path.c_str(), 1u << 20, status, fstat_failed);
}

std::string bytes_of(int fd) {
    std::string bytes;
    char block[16];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(fd, block, sizeof block, offset)) > 0; offset += got) {
        bytes.append(block, static_cast<size_t>(got));
    }
    return bytes;
}

// Each input once, in the order the run opened it, with the descriptor it
// read through (moved offsets do not matter); a failed open is not an input;
// an inner scope holds its own inputs only.
TEST(InputSnapshotTest, HoldsEachInputOfItsRunOnceInOrder) {
    TempDir dir;
    write_text(dir.path("a.txt"), "first input, longer than one block");
    write_text(dir.path("b.txt"), "second");
    InputSnapshot snapshot;
    {
        const InputSnapshotScope outer(snapshot);
        ASSERT_GE(open_input(dir.path("b.txt")), 0);
        {
            const InputSnapshotScope inner;
            const int fd = open_input(dir.path("a.txt"));
            ASSERT_GE(fd, 0);
            char skip[4];
            ASSERT_EQ(::read(fd, skip, sizeof skip), 4);
            EXPECT_EQ(open_input(dir.path("a.txt")), fd);
            EXPECT_LT(open_input(dir.path("missing.txt")), 0);
            EXPECT_EQ(current_input_snapshot().count, 1u);
        }
        ASSERT_GE(open_input(dir.path("a.txt")), 0);
        EXPECT_LT(open_input(dir.path("missing.txt")), 0);
    }
    ASSERT_EQ(snapshot.count, 2u);
    EXPECT_EQ(std::string(snapshot.inputs[0].path), dir.path("b.txt"));
    EXPECT_EQ(bytes_of(snapshot.inputs[0].fd), "second");
    EXPECT_EQ(std::string(snapshot.inputs[1].path), dir.path("a.txt"));
    EXPECT_EQ(bytes_of(snapshot.inputs[1].fd), "first input, longer than one block");
}

// Bytes entered under a name are read as that name; a file of that name is
// never opened, and a name is entered once. Relative names are opened from
// the base folder.
TEST(InputSnapshotTest, TakesBytesByNameAndRelativeNamesFromTheBaseFolder) {
    TempDir dir;
    write_text(dir.path("held.bin"), "the file of that name");
    write_text(dir.path("other.txt"), "in the base folder");
    const int base = ::open(dir.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    InputSnapshot snapshot;
    snapshot.base_dir_fd = base;
    ASSERT_EQ(add_input_bytes(snapshot, "held.bin", "bytes", 5), 0);
    EXPECT_EQ(add_input_bytes(snapshot, "held.bin", "again", 5), -1);
    EXPECT_EQ(errno, EEXIST);
    {
        const InputSnapshotScope scope(snapshot);
        struct stat status {};
        bool fstat_failed = false;
        const int held = open_run_input("held.bin", 100, status, fstat_failed);
        ASSERT_GE(held, 0);
        EXPECT_EQ(status.st_size, 5);
        EXPECT_TRUE(run_input_is_copy(held));
        EXPECT_EQ(bytes_of(held), "bytes");
        const int other = open_input("other.txt");
        ASSERT_GE(other, 0);
        EXPECT_EQ(bytes_of(other), "in the base folder");
    }
    ::close(base);
}

// Each thread has its own snapshot in force: a path opened on one is not
// an input of the other.
TEST(InputSnapshotTest, ThreadsNeverShareOne) {
    TempDir dir;
    write_text(dir.path("a.txt"), "a");
    InputSnapshot mine;
    const InputSnapshotScope scope(mine);
    ASSERT_GE(open_input(dir.path("a.txt")), 0);
    size_t other_count = 99;
    std::thread other([&] {
        InputSnapshot theirs;
        const InputSnapshotScope own(theirs);
        other_count = current_input_snapshot().count;
        ASSERT_GE(open_input(dir.path("a.txt")), 0);
        ASSERT_GE(open_input(dir.path("a.txt")), 0);
        other_count += theirs.count;
    });
    other.join();
    EXPECT_EQ(other_count, 1u);
    EXPECT_EQ(mine.count, 1u);
}

}  // namespace
