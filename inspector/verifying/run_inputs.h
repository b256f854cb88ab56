#pragma once

#include <string>
#include <vector>

#include "input_snapshot.h"
#include "inspect_outcome.h"
#include "network_info_text.h"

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

// The largest input either program takes: the network information file
// (kNetworkInfoMaxSize); parameter files, images, weights and package sets
// are all smaller.
inline constexpr uint64_t kLargestProgramInput = kNetworkInfoMaxSize;

// While it lives, the inputs of the programs' runs in this process are
// regular files of at most kLargestProgramInput bytes, opened without
// waiting (set_run_input_admission): a recorded command never reads a
// device and never waits on a FIFO.
struct RegularInputsOnly {
    RunInputAdmission previous;
    RegularInputsOnly();
    ~RegularInputsOnly();
    RegularInputsOnly(const RegularInputsOnly&) = delete;
    RegularInputsOnly& operator=(const RegularInputsOnly&) = delete;
};

// The digest of the regular file at path, opened without waiting and never
// read unless it is a regular file of at most limit bytes. An
// Input fault whose message says why when it cannot be opened, is not a
// regular file (a directory, device, FIFO or socket), is larger, or cannot
// be read.
InspectOutcome sha256_of_path(const std::string& path, std::string& hex,
                              uint64_t limit = kLargestProgramInput);
