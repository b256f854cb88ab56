#pragma once

#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult {
    int exit_status = -1;    // exit code, or -1 when the process did not exit normally
    int signal = 0;          // terminating signal, 0 when it exited
    std::string out;         // everything written to standard output
    std::string err;         // everything written to standard error
    bool timed_out = false;  // killed by run_process_limited at its time limit
};

// Runs program with args (args[0] is the name the program sees as its first
// word) in working directory cwd (empty: the current one), with standard input
// from /dev/null, and collects both output streams.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "");

// Same, with extra environment assignments ("NAME=value") added to the
// inherited environment; each replaces an inherited variable of its name.
ProcessResult run_process_env(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env);

// Same, but the child is killed (SIGKILL) when it has not ended after
// seconds: timed_out is then set, and what it wrote until then is kept.
ProcessResult run_process_limited(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, const std::vector<std::string>& env,
                                  int seconds);
