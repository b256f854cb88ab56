#pragma once

#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "run_status.h"
#include "scoped_resources.h"

// A Vendrak or Ostrel command line, run with that program's own code in this
// process: its output goes into a memory file, never to the path its -o
// names, and its messages are taken, not printed.

enum class BuildProgram { Vendrak, Ostrel };

// The program that the first word of a command names: "Vendrak", "Ostrel", or
// a path whose last component is one of them, into program; any other word is
// a Usage fault.
InspectOutcome build_program_of(const std::string& word, BuildProgram& program);

const char* build_program_name(BuildProgram program);

struct CommandRun {
    BuildProgram program = BuildProgram::Vendrak;
    RunStatus status = RunStatus::Ok;
    int exit_status = 0;  // what the program would have exited with
    std::string out;      // its standard output, verdict line included
    std::string err;      // its standard error
    ScopedFd output{-1};  // the memory file that holds what it wrote
    uint64_t output_size = 0;
};

// Whether the command's messages can be captured: they are taken over
// descriptors 1 and 2, and were one closed, a file opened here would take
// its number and be replaced. Returns a machine fault when one is closed.
InspectOutcome check_capture_streams();

// Runs command (program word first) in the current directory. A command line
// that names no known program is a Usage fault; a failure to make the memory
// files or to capture the messages (see check_capture_streams) a Machine
// fault. A command that fails is
// no fault: its status, verdict and messages are in run.
InspectOutcome run_build_command(const std::vector<std::string>& command, CommandRun& run);
