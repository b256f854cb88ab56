#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network_info_texts.h"
#include "parameter_sections.h"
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
inline const std::string kWeightsZero = "WARNING: Network Weights Size is Zero.\n";

// Runs Vendrak in dir with the given words after the program name; the program
// sees argv0 as its first word.
ProcessResult run_vendrak(const TempDir& dir, const std::vector<std::string>& words,
                          const std::string& argv0 = "Vendrak");
