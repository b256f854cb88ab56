// Opening /dev/null on the standard descriptors a program was started
// without: every combination of closed descriptors, in a child process whose
// descriptors 0, 1 and 2 can be closed without harm to the test.
#include "standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// What the child saw of one descriptor after the call.
struct DescriptorState {
    bool open = false;
    bool is_null = false;  // the character device /dev/null
    int access = -1;       // O_RDONLY, O_WRONLY or O_RDWR
};

struct ChildReport {
    unsigned returned = 0;
    unsigned closed_at_start = 0;
    unsigned second_call = 0;  // a second call finds nothing closed
    DescriptorState fds[3];
};

DescriptorState state_of(int fd, const struct stat& null_status) {
    DescriptorState state;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) {
        return state;
    }
    state.open = true;
    state.access = flags & O_ACCMODE;
    struct stat status {};
    state.is_null = ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
                    status.st_rdev == null_status.st_rdev;
    return state;
}

// Closes the descriptors of mask in a child, calls the function and reports
// what it returned and what the descriptors are afterwards. Descriptors left
// open are pipes, so /dev/null in their place would show.
ChildReport run_in_child(unsigned mask) {
    int report_pipe[2];
    int keep_pipe[2];  // what stays open on 0, 1, 2 unless closed
    EXPECT_EQ(::pipe(report_pipe), 0);
    EXPECT_EQ(::pipe(keep_pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        struct stat null_status {};
        ::stat("/dev/null", &null_status);
        ::dup2(keep_pipe[0], 0);
        ::dup2(keep_pipe[1], 1);
        ::dup2(keep_pipe[1], 2);
        for (int fd = 0; fd <= 2; ++fd) {
            if ((mask & (1u << fd)) != 0) {
                ::close(fd);
            }
        }
        ChildReport report;
        report.returned = open_null_on_closed_standard_descriptors();
        report.closed_at_start = standard_descriptors_closed_at_start();
        for (int fd = 0; fd <= 2; ++fd) {
            report.fds[fd] = state_of(fd, null_status);
        }
        report.second_call = open_null_on_closed_standard_descriptors();
        const bool sent =
            ::write(report_pipe[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::_exit(sent ? 0 : 1);
    }
    ::close(report_pipe[1]);
    ::close(keep_pipe[0]);
    ::close(keep_pipe[1]);
    ChildReport report;
    EXPECT_EQ(::read(report_pipe[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
    ::close(report_pipe[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return report;
}

// Each of the seven combinations of closed descriptors, and none: the mask
// names exactly those closed, each of them is /dev/null afterwards (read-only
// for 0, write-only for 1 and 2), each other one is still the pipe it was, the
// first call's mask is kept and a second call finds nothing to do.
TEST(StandardDescriptors, EachCombinationOfClosedDescriptorsIsFilled) {
    for (unsigned mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE("closed mask " + std::to_string(mask));
        const ChildReport report = run_in_child(mask);
        EXPECT_EQ(report.returned, mask);
        EXPECT_EQ(report.closed_at_start, mask);
        EXPECT_EQ(report.second_call, 0u);
        for (int fd = 0; fd <= 2; ++fd) {
            SCOPED_TRACE("descriptor " + std::to_string(fd));
            const DescriptorState& state = report.fds[fd];
            EXPECT_TRUE(state.open);
            EXPECT_EQ(state.is_null, (mask & (1u << fd)) != 0);
            EXPECT_EQ(state.access, fd == 0 ? O_RDONLY : O_WRONLY);
        }
    }
}

}  // namespace
