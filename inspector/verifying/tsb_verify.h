#pragma once

#include <string>
#include <vector>

#include "build_command.h"
#include "inspect_outcome.h"
#include "tsb_diff.h"

// tsbinfo --verify: whether a file is exactly what a Vendrak or Ostrel
// command makes from the inputs at hand. The command runs in-process, into
// memory (verifying/build_command.h); its result is compared with the file
// byte for byte, and a difference explained as --diff explains it, the file
// being side A.

struct VerifyResult {
    CommandRun command;
    // False when the command failed: nothing was compared.
    bool compared = false;
    SideDamage damage_file;  // side A
    SideDamage damage_made;  // side B, what the command made
    std::vector<Difference> differences;

    bool made_by_command() const { return compared && differences.empty(); }
};

// Opens the file at path, runs command in the current directory and compares
// the bytes. Equal bytes are the answer at once; a difference is explained by
// the differences of --diff where both files can be read, else by one "file"
// difference (the first differing byte and the two sizes). Faults: the file
// cannot be opened (Input), the command names no known program or makes no
// file (Usage), the machine fails (Machine: a read, memory). A command that
// fails is no fault: result.compared is false.
InspectOutcome verify_file(const std::string& path, const std::vector<std::string>& command,
                           VerifyResult& result);
