// The observer of the input snapshot: what a caller learns of a run's inputs
// when its scope ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "input_snapshot.h"
#include "test_files.h"

namespace {

struct Seen {
    std::string path;
    std::string bytes;  // read through the descriptor from offset 0
};

void remember(void* context, const char* path, int fd) {
    Seen seen{path, ""};
    char block[16];
    off_t offset = 0;
    for (ssize_t got; (got = ::pread(fd, block, sizeof block, offset)) > 0; offset += got) {
        seen.bytes.append(block, static_cast<size_t>(got));
    }
    static_cast<std::vector<Seen>*>(context)->push_back(seen);
}

int open_input(const std::string& path) {
    struct stat status {};
    bool fstat_failed = false;
    return open_run_input(path.c_str(), 1u << 20, status, fstat_failed);
}

// Each input once, in the order the run opened it, with the descriptor it
// read through (moved offsets do not matter); a failed open is not an input;
// an inner scope reports its own inputs only; nothing after the observer is
// taken away.
TEST(InputSnapshotObserverTest, ReportsEachInputOfTheEndingScopeOnce) {
    TempDir dir;
    write_text(dir.path("a.txt"), "first input, longer than one block");
    write_text(dir.path("b.txt"), "second");
    std::vector<Seen> seen;
    const RunInputObserverSlot previous = set_run_input_observer({remember, &seen});
    {
        const InputSnapshotScope outer;
        ASSERT_GE(open_input(dir.path("b.txt")), 0);
        {
            const InputSnapshotScope inner;
            const int fd = open_input(dir.path("a.txt"));
            ASSERT_GE(fd, 0);
            char skip[4];
            ASSERT_EQ(::read(fd, skip, sizeof skip), 4);
            EXPECT_EQ(open_input(dir.path("a.txt")), fd);
            EXPECT_LT(open_input(dir.path("missing.txt")), 0);
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, dir.path("a.txt"));
        EXPECT_EQ(seen[0].bytes, "first input, longer than one block");
        ASSERT_GE(open_input(dir.path("a.txt")), 0);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].path, dir.path("b.txt"));
    EXPECT_EQ(seen[1].bytes, "second");
    EXPECT_EQ(seen[2].path, dir.path("a.txt"));

    const RunInputObserverSlot ours = set_run_input_observer(previous);
    EXPECT_EQ(ours.context, &seen);
    {
        const InputSnapshotScope again;
        ASSERT_GE(open_input(dir.path("b.txt")), 0);
    }
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
