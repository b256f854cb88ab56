#pragma once

#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "run_status.h"
#include "scoped_resources.h"

// A Vendrak or Ostrel command line, run with that program's own code in this
// process: its output goes into a memory file, never to the path its -o
// names (that path is judged as the program judges it, without being
// created), and its messages are collected, not printed.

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

// Runs command (program word first) in the current directory, through the
// program's own call, its messages collected by the run's message sink. Its
// inputs must be regular files no larger than any the programs take
// (RegularInputsOnly): another path fails to open, as a missing file does. A
// command line that names no known program is a Usage fault; a failure to
// make the memory file a Machine fault. A command that fails (the real
// program's refusals included) is no fault: its status, verdict and messages
// are in run.
InspectOutcome run_build_command(const std::vector<std::string>& command, CommandRun& run);
