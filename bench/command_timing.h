#pragma once

#include <string>
#include <vector>

// One timed run of a program as a child process.
struct TimedRun {
    int exit_status;    // the child's exit status, or -1 when it did not exit normally
    double seconds;     // wall time from start to the end of the wait
    long peak_rss_kib;  // the child's peak resident set, from wait4's rusage
};

// Runs program with args (args[0] is the name it sees) in cwd, standard input
// from /dev/null and both output streams discarded, and waits for it.
TimedRun run_timed(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd);

// What a program printed on its standard output, and how it ended.
struct CapturedRun {
    int exit_status;  // as in TimedRun
    std::string output;
};

// Runs program with args in cwd, standard input from /dev/null and standard
// error passed on, and keeps what it prints on standard output.
CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd);
