#pragma once

#include <string>
#include <vector>

#include "input_snapshot.h"
#include "inspect_outcome.h"

// The files a Vendrak or Ostrel run read, each with the SHA-256 of the bytes
// read: learnt from the run's input snapshot when it ends, by hashing the
// descriptor the run read through from its first byte to its end.

struct ReadInput {
    std::string path;    // as the run named it
    std::string sha256;  // empty when it could not be hashed
    int error = 0;       // errno of the failed hashing
};

// Records every input of the runs that end while it lives.
struct RunInputRecorder {
    std::vector<ReadInput> inputs;
    bool out_of_memory = false;
    RunInputObserverSlot previous;

    RunInputRecorder();
    ~RunInputRecorder();
    RunInputRecorder(const RunInputRecorder&) = delete;
    RunInputRecorder& operator=(const RunInputRecorder&) = delete;
};

// The digest of what fd holds, read by offset from 0 to its end; errno in
// error when a read fails (a Machine fault).
InspectOutcome sha256_of_descriptor(int fd, std::string& hex, int& error);

// The digest of the file at path. An Input fault, with errno in error, when
// it cannot be opened or read.
InspectOutcome sha256_of_path(const std::string& path, std::string& hex, int& error);
