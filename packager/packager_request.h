#pragma once

#include <cstdint>
#include <vector>

#include "build_input.h"
#include "packager_options.h"
#include "parameter_file.h"

// What one packaging run is asked to build, however the asker said it: the
// program's command line (packager_command.h), tsbinfo's recorded command,
// or a library caller's calls. Either a parameter file or images given one
// by one; a network information file; the packet version; the output's
// prefix (the output is PREFIX.tsb, unless the caller hands the run an
// output of its own).

// One image as a parameter file's "[IMAGE_FILE]" section names it.
struct PackagerImage {
    BuildInput file;
    uint32_t target_id = 0;
    uint32_t target_addr = 0;
    char version_str[kVersionStrCapacity] = {};
};

struct PackagerRequest {
    // The name the run's command-line messages give the program ("%s: no
    // network information file"): the program's first word, or its name.
    const char* program_name = kPackagerName;
    bool images_given = false;          // images stand in for a parameter file
    BuildInput parameter_file;          // read when images_given is false
    std::vector<PackagerImage> images;  // at most kImageEntryCount, in section order
    BuildInput network_info;            // none named: the run is refused as without -r
    char packet_version[kPacketVersionCapacity] = {};
    char output_prefix[kOutputPrefixCapacity] = {};  // empty: "network"
};
