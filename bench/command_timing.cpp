/*
 * Runs a program as a child process, either timed with its output discarded or with its standard
 * output captured. Both runs build argv before forking; the child then only redirects descriptors,
 * changes directory and calls execv, and a failure there ends it with _exit(127), which the parent
 * reports as exit status 127. The parent reaps the child through a shared wait helper that gives
 * -1 for an abnormal end.
 */
#include "command_timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The pointers borrow the strings' own storage, so args must outlive the result unchanged; execv
// finds the end by the null pointer.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

int exit_status_of(pid_t pid, rusage* usage) {
    int status = 0;
    // A signal caught by the parent can interrupt the wait, and giving up then would leave the
    // child unreaped.
    while (wait4(pid, &status, 0, usage) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

TimedRun run_timed(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
    std::vector<char*> argv = argv_of(args);
    TimedRun run{-1, 0.0, 0};
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        const int null_out = open("/dev/null", O_WRONLY);
        if (null_in < 0 || null_out < 0 || dup2(null_in, 0) < 0 || dup2(null_out, 1) < 0 ||
            dup2(null_out, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return run;
    }
    rusage usage{};
    const int exit_status = exit_status_of(pid, &usage);
    if (exit_status == -1) {
        return run;
    }
    // Taken after the child is reaped, so the figure includes fork, the child's setup and exec.
    run.seconds = now_seconds() - start;
    run.exit_status = exit_status;
    run.peak_rss_kib = usage.ru_maxrss;
    return run;
}

CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
    std::vector<char*> argv = argv_of(args);
    CapturedRun run{-1, {}};
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return run;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(pipe_ends[1], 1) < 0 ||
            chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(pipe_ends[1]);
    if (pid < 0) {
        close(pipe_ends[0]);
        return run;
    }
    char buffer[4096];
    for (;;) {
        // The pipe is drained before the wait: a child with more output than the pipe holds would
        // block in write and never exit.
        const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) {
            run.output.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    run.exit_status = exit_status_of(pid, nullptr);
    return run;
}
