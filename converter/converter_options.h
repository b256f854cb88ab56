#pragma once

#include <cstddef>

#include "run_status.h"

inline constexpr const char* kConverterName = "Ostrel";
inline constexpr int kConverterVersionMajor = 1;
inline constexpr int kConverterVersionMinor = 0;
inline constexpr int kConverterVersionPatch = 0;
inline constexpr const char* kConverterOptionString = "+o:Vvr:hl";
inline constexpr const char* kDefaultOutputPath = "network.tsb";
inline constexpr size_t kOutputPathCapacity = 256;  // 255 characters and the NUL

// What the command line of one conversion asks for. Only the output path is
// copied; the other two point into the command line itself.
struct ConverterOptions {
    char output_path[kOutputPathCapacity];
    const char* input_path;         // the .lvq file, the last word
    const char* network_info_path;  // the -r value; nullptr when absent
};

// Usage text on standard output.
void print_converter_usage();

// Version line and an empty line on standard output.
void print_converter_version();
