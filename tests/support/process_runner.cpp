/*
 * Starts a program with fork and execve, collects its two output streams through pipes and reports
 * how it ended. run_process goes through run_process_env to run_process_limited, with a limit of
 * 0, which means none. The parent first empties both pipes and only then calls waitpid, since a
 * child that fills a pipe nobody reads would never end. When a pipe or the fork cannot be made,
 * the result keeps its defaults: exit_status -1 and signal 0.
 */
#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Does a single read, so the caller polls again for more. End of file or an error closes the
// stream for the loop; an interrupted read leaves it open to be tried again.
void drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
        open = false;
    }
}

}  // namespace

ProcessResult run_process_limited(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, const std::vector<std::string>& env,
                                  int seconds) {
    ProcessResult result;
    int out_pipe[2];
    int err_pipe[2];
    // The pipe ends close themselves at execve; the copies dup2 makes on 1 and 2 do not carry the
    // flag and stay open in the program.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    // An added assignment replaces an inherited one of the same name.
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string inherited(*e);
        const std::string name = inherited.substr(0, inherited.find('='));
        bool replaced = false;
        for (const std::string& added : env) {
            // The "=" is part of the comparison: an added "PATH=x" replaces PATH but leaves an
            // inherited PATHS alone.
            replaced = replaced || added.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            envp.push_back(*e);
        }
    }
    for (const std::string& e : env) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve failed. _exit leaves the parent's copied stdio buffers
        // unflushed; the caller sees exit status 127.
        _exit(127);
    }
    // The parent must let go of its write ends, or the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    bool out_open = true;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out_open || err_open) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        // -1 waits without limit: used when no limit was given, and again after the kill, when
        // only the rest of the output is collected.
        int wait_ms = -1;
        if (seconds > 0 && !result.timed_out) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            // The time is up: the child's end closes its pipes.
            result.timed_out = true;
            kill(pid, SIGKILL);
            continue;
        }
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            drain(out_pipe[0], result.out, out_open);
        }
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            drain(err_pipe[0], result.err, err_open);
        }
        if (!out_open) {
            fds[0].fd = -1;
        }
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult run_process_env(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env) {
    return run_process_limited(program, args, cwd, env, 0);
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd) {
    return run_process_env(program, args, cwd, {});
}
