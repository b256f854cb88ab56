#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

// Running the real Vendrak program in a scratch directory.

inline const std::string kUsageText =
    "Usage: Vendrak [option] parameter_file \n"
    "\n"
    "Options:\n"
    "  -o OUTPUT PREFIX    Prefix for Output filename\n"
    "  -r FILE             Network information filename\n"
    "  -v VERSION          Packet version string\n"
    "  -V                  Display Packager Version\n"
    "  -h                  Display help message\n"
    "\n";

inline const std::string kVersionText = "Vendrak version: v01.01.01\n\n";
inline const std::string kNotIncluded = "WARNING: Network Weight is not included in the package.\n";
// The network loader's line on every successful load of the trailer step.
inline const std::string kLoaderLine = "[DNN_LOADER] set nw info from file \n";
inline const std::string kWeightsZero = "WARNING: Network Weights Size is Zero.\n";

// Runs Vendrak in dir with the given words after the program name; the program
// sees argv0 as its first word.
ProcessResult run_vendrak(const TempDir& dir, const std::vector<std::string>& words,
                          const std::string& argv0 = "Vendrak");

// Copies the example network information file into dir as name.
void put_network_info(const TempDir& dir, const std::string& name = "network_info.txt");

// The text of one "[IMAGE_FILE]" section.
std::string image_section(const std::string& target_id, const std::string& file_name,
                          const std::string& target_addr, const std::string& version);
