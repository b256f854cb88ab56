// Two runs of Vendrak (or of Ostrel) that write the same output file at the
// same time, many times over: each run must exit 0, and the file after each
// pair must be one of the two complete outputs, sound by tsbinfo --check. No
// run waits for another: one that stalls holds nothing up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

extern char** environ;

namespace {

constexpr int kPairs = 20;

// Starts program in cwd with both output streams going to log; returns its
// process id, or -1.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Waits at most about a minute for a run that must not be held up; -2 when it
// is still running then (it is killed).
int wait_bounded(pid_t pid) {
    for (int tick = 0; tick < 6000; ++tick) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -2;
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs the two commands together kPairs times, both writing output, and checks
// each pair's result against the outputs that each command makes alone.
void run_pairs(const std::string& program, const TempDir& dir,
               const std::vector<std::string> (&commands)[2], const Bytes (&alone)[2],
               const std::string& output) {
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            pids[i] = start(program, commands[i], dir.root, dir.path("log" + std::to_string(i)));
            ASSERT_GT(pids[i], 0);
        }
        for (int i = 0; i < 2; ++i) {
            const Bytes log = read_file(dir.path("log" + std::to_string(i)));
            EXPECT_EQ(wait_for(pids[i]), 0) << std::string(log.begin(), log.end());
        }
        const Bytes result = read_file(dir.path(output));
        const bool first = result == alone[0];
        const bool second = result == alone[1];
        ASSERT_TRUE(first || second) << "a mixed file of " << result.size() << " bytes";
        const ProcessResult check =
            run_process(TSBINFO_BIN, {"tsbinfo", "--check", output}, dir.root);
        ASSERT_EQ(check.exit_status, 0) << check.out << check.err;
    }
}

std::string image_section(const std::string& target, const std::string& file) {
    return "[IMAGE_FILE]\ntarget_id: " + target + "\nfile_name: " + file +
           "\ntarget_addr: 0x1000\nversion_str: V\n";
}

// Two package sets of three packages each, with different weights, each
// written alone to shared.tsb once.
struct TwoSets {
    TempDir dir;
    const std::vector<std::string> commands[2] = {
        {"Vendrak", "-r", "network_info.txt", "-o", "shared", "params0.txt"},
        {"Vendrak", "-r", "network_info.txt", "-o", "shared", "params1.txt"},
    };
    Bytes alone[2];

    TwoSets() {
        write_file(dir.path("network_info.txt"), read_file(EXAMPLES_DIR "/network_info.txt"));
        write_file(dir.path("fw.bin"), pattern_bytes(3000, 4));
        for (int i = 0; i < 2; ++i) {
            const std::string weights = "weights" + std::to_string(i) + ".bin";
            write_file(dir.path(weights), pattern_bytes(2400000 + 40000 * static_cast<size_t>(i),
                                                        static_cast<uint32_t>(16 + i)));
            write_text(dir.path("params" + std::to_string(i) + ".txt"),
                       image_section("4", "fw.bin") + image_section("10", weights));
        }
        for (int i = 0; i < 2; ++i) {
            const ProcessResult r = run_process(VENDRAK_BIN, commands[i], dir.root);
            EXPECT_EQ(r.exit_status, 0) << r.err;
            alone[i] = read_file(dir.path("shared.tsb"));
        }
        EXPECT_FALSE(alone[0] == alone[1]);
    }
};

// The packages of a .tsb file put back into plain byte order: a .lvq file.
Bytes plain_packages(const Bytes& tsb) {
    size_t end = 0;
    // Each package starts with the magic "4649", stored word-reversed, and
    // its download_size (in the next word) is its length - 64.
    while (end + 64 <= tsb.size() && tsb[end] == '9' && tsb[end + 1] == '4' &&
           tsb[end + 2] == '6' && tsb[end + 3] == '4') {
        const size_t size = size_t{tsb[end + 4]} << 24 | size_t{tsb[end + 5]} << 16 |
                            size_t{tsb[end + 6]} << 8 | tsb[end + 7];
        end += size + 64;
    }
    Bytes lvq(tsb.begin(), tsb.begin() + static_cast<std::ptrdiff_t>(end));
    for (size_t i = 0; i + 4 <= lvq.size(); i += 4) {
        std::swap(lvq[i], lvq[i + 3]);
        std::swap(lvq[i + 1], lvq[i + 2]);
    }
    return lvq;
}

TEST(ConcurrentOutput, VendrakRunsWritingOneOutput) {
    TwoSets sets;
    run_pairs(VENDRAK_BIN, sets.dir, sets.commands, sets.alone, "shared.tsb");
}

TEST(ConcurrentOutput, OstrelRunsWritingOneOutput) {
    TwoSets sets;
    for (int i = 0; i < 2; ++i) {
        write_file(sets.dir.path("in" + std::to_string(i) + ".lvq"), plain_packages(sets.alone[i]));
    }
    const std::vector<std::string> commands[2] = {
        {"Ostrel", "-r", "network_info.txt", "-o", "shared.tsb", "in0.lvq"},
        {"Ostrel", "-r", "network_info.txt", "-o", "shared.tsb", "in1.lvq"},
    };
    // Ostrel makes of each .lvq what Vendrak made of its set.
    for (int i = 0; i < 2; ++i) {
        const ProcessResult r = run_process(OSTREL_BIN, commands[i], sets.dir.root);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        ASSERT_TRUE(read_file(sets.dir.path("shared.tsb")) == sets.alone[i]);
    }
    run_pairs(OSTREL_BIN, sets.dir, commands, sets.alone, "shared.tsb");
}

}  // namespace

namespace {

// A run whose network information file is a FIFO that nobody writes stalls
// in its trailer step; another run writing the same output finishes all the
// same, and the stalled one, once it can read, finishes with its own whole
// output.
TEST(ConcurrentOutput, AStalledRunHoldsNothingUp) {
    TwoSets sets;
    ASSERT_EQ(mkfifo(sets.dir.path("net.fifo").c_str(), 0600), 0);
    std::remove(sets.dir.path("shared.tsb").c_str());
    const pid_t stalled =
        start(VENDRAK_BIN, {"Vendrak", "-r", "net.fifo", "-o", "shared", "params0.txt"},
              sets.dir.root, sets.dir.path("log-stalled"));
    ASSERT_GT(stalled, 0);
    const pid_t other = start(VENDRAK_BIN, sets.commands[1], sets.dir.root, sets.dir.path("log1"));
    ASSERT_GT(other, 0);
    EXPECT_EQ(wait_bounded(other), 0) << text_of(read_file(sets.dir.path("log1")));
    EXPECT_TRUE(read_file(sets.dir.path("shared.tsb")) == sets.alone[1]);
    EXPECT_EQ(waitpid(stalled, nullptr, WNOHANG), 0) << "the stalled run did not wait";

    // Let the stalled run read its network information file.
    const Bytes info = read_file(sets.dir.path("network_info.txt"));
    const int fifo = open(sets.dir.path("net.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    EXPECT_EQ(write(fifo, info.data(), info.size()), static_cast<ssize_t>(info.size()));
    close(fifo);
    EXPECT_EQ(wait_bounded(stalled), 0) << text_of(read_file(sets.dir.path("log-stalled")));
    EXPECT_TRUE(read_file(sets.dir.path("shared.tsb")) == sets.alone[0]);
    for (const auto& [name, kind] : directory_snapshot(sets.dir.root)) {
        EXPECT_NE(name[0], '.') << "a hidden file is left: " << name;
    }
}

// Ostrel converting the output in place while Vendrak writes it: each run
// ends on its own, and the file is whole: Vendrak's set, or Ostrel's
// conversion. An Ostrel run that opens Vendrak's finished .tsb refuses it as
// data.
TEST(ConcurrentOutput, InPlaceOstrelBesideVendrak) {
    TwoSets sets;
    const Bytes lvq = plain_packages(sets.alone[1]);
    const std::vector<std::string> commands[2] = {
        sets.commands[0],
        {"Ostrel", "-r", "network_info.txt", "-o", "shared.tsb", "shared.tsb"},
    };
    const std::string programs[2] = {VENDRAK_BIN, OSTREL_BIN};
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        write_file(sets.dir.path("shared.tsb"), lvq);
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            pids[i] = start(programs[i], commands[i], sets.dir.root,
                            sets.dir.path("log" + std::to_string(i)));
            ASSERT_GT(pids[i], 0);
        }
        EXPECT_EQ(wait_bounded(pids[0]), 0);
        const int ostrel = wait_bounded(pids[1]);
        const std::string log = text_of(read_file(sets.dir.path("log1")));
        if (ostrel != 0) {
            EXPECT_EQ(ostrel, 1);
            EXPECT_EQ(log, "data format error.\nData Error\n");
        }
        const Bytes result = read_file(sets.dir.path("shared.tsb"));
        ASSERT_TRUE(result == sets.alone[0] || result == sets.alone[1])
            << "a mixed file of " << result.size() << " bytes";
        const ProcessResult check =
            run_process(TSBINFO_BIN, {"tsbinfo", "--check", "shared.tsb"}, sets.dir.root);
        ASSERT_EQ(check.exit_status, 0) << check.out << check.err;
    }
}

}  // namespace
