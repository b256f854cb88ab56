#pragma once

#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "provenance_statement.h"
#include "tsb_verify.h"

// tsbinfo --provenance and --verify --provenance: the record of how a file is
// made, learnt by running its command as --verify does, and the check of a
// stored record against the file, its inputs and the command run again.

// Verifies path against command (as verify_file does) and, when the command
// makes it, fills record: the file's digest, the command and every file the
// command read, hashed from the descriptors it read through. Faults as
// verify_file's; a Machine fault when an input cannot be hashed, an Input
// fault when the file changes while it is compared.
InspectOutcome make_provenance(const std::string& path, const std::vector<std::string>& command,
                               VerifyResult& result, ProvenanceRecord& record);

enum class DependencyState {
    Same,        // as recorded
    Differs,     // another digest now
    Missing,     // cannot be read now
    Unread,      // recorded, but the command did not read it
    Unrecorded,  // read by the command, not in the statement
};

const char* dependency_state_name(DependencyState state);

struct DependencyCheck {
    std::string path;
    std::string recorded_sha256;  // empty for Unrecorded
    std::string sha256;           // now; empty for Missing
    int error = 0;                // errno for Missing
    DependencyState state = DependencyState::Same;
};

struct ProvenanceCheck {
    std::string file_sha256;
    bool subject_matches = false;
    std::vector<DependencyCheck> dependencies;
    VerifyResult verify;  // the recorded command run again, compared with the file

    bool holds() const;
};

// Checks record against the file at path and the files at the recorded paths
// (relative ones from the current directory), then runs the recorded command
// and compares. Faults: the file cannot be read (Input), the recorded command
// cannot be run (Usage), the machine fails (Machine).
InspectOutcome check_provenance(const std::string& path, const ProvenanceRecord& record,
                                ProvenanceCheck& check);
