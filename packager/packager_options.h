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

// What the command line of one packaging run asks for (packager_command.h),
// before it becomes a request (packager_request.h). The two strings are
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
