#pragma once

#include <cstddef>

#include "run_status.h"

inline constexpr const char* kPackagerName = "Vendrak";
inline constexpr int kPackagerVersionMajor = 1;
inline constexpr int kPackagerVersionMinor = 1;
inline constexpr int kPackagerVersionPatch = 1;
inline constexpr const char* kPackagerOptionString = "+o:Vv:r:h:l";
inline constexpr const char* kDefaultOutputPrefix = "network";
inline constexpr size_t kPacketVersionCapacity = 17;  // 16 characters and the NUL
inline constexpr size_t kOutputPrefixCapacity = 256;  // 255 characters and the NUL
inline constexpr int kMaxCommandWords = 7;            // words after the program name

// What the command line of one packaging run asks for. The two strings are
// copied; the two paths point into the command line itself.
struct PackagerOptions {
    char packet_version[kPacketVersionCapacity];
    char output_prefix[kOutputPrefixCapacity];
    const char* parameter_file;
    const char* network_info_file;
};

// Usage text on standard output.
void print_packager_usage();

// Version line and an empty line on standard output.
void print_packager_version();

// Reads the command line into options (which must start zero-filled).
// Returns Ok with stop == false when the run should go on, Ok with stop == true
// when the version line or the help text has been printed and the run is over,
// and ParameterError (after the diagnostics and usage text, where due) when the
// command line cannot be used.
RunStatus read_packager_options(int argc, char* argv[], PackagerOptions& options, bool& stop);
