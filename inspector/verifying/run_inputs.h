#pragma once

#include <string>
#include <vector>

#include "input_snapshot.h"
#include "inspect_outcome.h"
#include "network_info_text.h"

// The files a Vendrak or Ostrel run read, each with the SHA-256 of the bytes
// read: learnt from the run's input snapshot once it is over, by hashing the
// descriptor the run read through from its first byte to its end, so that
// the digest is that of the very bytes the run used, whatever the path names
// by then.

struct ReadInput {
    std::string path;    // as the run named it
    std::string sha256;  // empty when it could not be hashed
    int error = 0;       // errno of the failed hashing
};

// Every input the snapshot holds, in the order the run opened them.
InspectOutcome digest_run_inputs(const InputSnapshot& snapshot, std::vector<ReadInput>& inputs);

// The digest of what fd holds, read by offset from 0 to its end; errno in
// error when a read fails (a Machine fault).
InspectOutcome sha256_of_descriptor(int fd, std::string& hex, int& error);

// The largest input either program takes: the network information file
// (kNetworkInfoMaxSize); parameter files, images, weights and package sets
// are all smaller.
inline constexpr uint64_t kLargestProgramInput = kNetworkInfoMaxSize;

// The digest of the regular file at path, opened without waiting and never
// read unless it is a regular file of at most limit bytes. An
// Input fault whose message says why when it cannot be opened, is not a
// regular file (a directory, device, FIFO or socket), is larger, or cannot
// be read.
InspectOutcome sha256_of_path(const std::string& path, std::string& hex,
                              uint64_t limit = kLargestProgramInput);
