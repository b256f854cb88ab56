#pragma once

#include <memory>
#include <string>
#include <vector>

#include "build_request.h"
#include "inspect_outcome.h"
#include "run_context.h"
#include "run_status.h"
#include "scoped_resources.h"

// A Vendrak or Ostrel command line, read by that program's own command-line
// parser into a build request and run in this process (tsb_building.h): its
// output goes into a memory file, never to the path its -o names (that path
// is judged as the program judges it, without being created), and its
// messages are collected, not printed.

// The program that the first word of a command names: "Vendrak", "Ostrel", or
// a path whose last component is one of them, into program; any other word is
// a Usage fault.
InspectOutcome build_program_of(const std::string& word, BuildProgram& program);

struct CommandRun {
    BuildProgram program = BuildProgram::Vendrak;
    RunStatus status = RunStatus::Ok;
    int exit_status = 0;  // what the program would have exited with
    std::string out;      // its standard output, verdict line included
    std::string err;      // its standard error
    ScopedFd output{-1};  // the memory file that holds what it wrote
    uint64_t output_size = 0;
    // The run's own context: its input snapshot holds every file the run
    // read, open, with the bytes it read (for their digests).
    std::unique_ptr<RunContext> context;
};

// Runs command (program word first) in the current directory, through the
// program's own parser and run, its messages collected by the run's message
// sink. Its inputs must be regular files no larger than any the programs take
// (kLargestProgramInput): another path fails to open, as a missing file does.
// A command line that names no known program is a Usage fault; a failure to
// make the memory file a Machine fault. A command that fails (the real
// program's refusals included) is no fault: its status, verdict and messages
// are in run.
InspectOutcome run_build_command(const std::vector<std::string>& command, CommandRun& run);
