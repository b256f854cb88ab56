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
// makes it, fills record: path as the subject with the file's digest, the
// command (its first word the program's name) and every file the command
// read, hashed from the descriptors it read through. Faults as verify_file's;
// a Machine fault when an input cannot be hashed, an Input fault when the
// file changes while it is compared.
InspectOutcome make_provenance(const std::string& path, const std::vector<std::string>& command,
                               VerifyResult& result, ProvenanceRecord& record);

enum class DependencyState {
    Same,        // as recorded
    Differs,     // another digest now
    Missing,     // cannot be read now: missing, not a regular file, too large
    Unread,      // recorded, but the command did not read it
    Unrecorded,  // read by the command, not in the statement
};

const char* dependency_state_name(DependencyState state);

struct DependencyCheck {
    std::string path;
    std::string recorded_sha256;  // empty for Unrecorded
    std::string sha256;           // now; empty for Missing
    std::string error;            // why it cannot be read, for Missing
    DependencyState state = DependencyState::Same;
};

// What a check of a stored statement answers.
enum class ProvenanceVerdict {
    Holds,          // every check holds: made by the recorded command, every input as recorded
    Differs,        // the file, an input or what the command makes differs
    InputsUnread,   // a recorded input cannot be read: no answer either way
    CommandFailed,  // the command fails with the file and every input as recorded: no answer
};

struct ProvenanceCheck {
    std::string file_sha256;
    bool subject_matches = false;
    std::vector<DependencyCheck> dependencies;
    VerifyResult verify;       // the recorded command run again, compared with the file
    bool command_run = false;  // false when a recorded input cannot be read

    bool holds() const;
    // Whether a recorded input cannot be read, so that nothing could be
    // checked of the command.
    bool inputs_unreadable() const;
    // Whether the file or an input is not as recorded (an input read but
    // not recorded, or recorded but not read, among them).
    bool inputs_differ() const;
    // The answer, from the checks above: a recorded command that fails with
    // every input as recorded made no file to compare, so that the check
    // could not be made.
    ProvenanceVerdict verdict() const;
};

// Checks record against the file at path and the files at the recorded paths
// (relative ones from the current directory; only regular files, never
// waiting), then, when every one of them can be read, runs the recorded
// command and compares. Faults: the file cannot be read (Input), the recorded
// command cannot be run (Usage), the machine fails (Machine).
InspectOutcome check_provenance(const std::string& path, const ProvenanceRecord& record,
                                ProvenanceCheck& check);
