#pragma once

#include <cstdint>
#include <string>

// Input files for the end-to-end benchmark, written into one directory.

// The largest kind of package set: six firmware images (targets 4, 8, 9, 10,
// 11 and 12) and network weights that need all seven packages, with the
// parameter file "params.txt" that names them and a copy of the network
// information file as "network_info.txt". Returns 0 or -1 (with a message).
int make_maximum_set(const std::string& dir, const std::string& network_info);

// A plain package file of seven packages, about 7 MiB, at path.
int make_lvq_file(const std::string& path);

// A file of exactly size bytes of arbitrary content, the source of a copy.
int make_copy_source(const std::string& path, uint64_t size);
