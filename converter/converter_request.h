#pragma once

#include "build_input.h"
#include "converter_options.h"

// What one conversion is asked to do, however the asker said it: the
// program's command line (converter_command.h), tsbinfo's recorded command,
// or a library caller's calls.
struct ConverterRequest {
    // The name the run's command-line messages give the program: the
    // program's first word, or its name.
    const char* program_name = kConverterName;
    BuildInput package_file;  // the .lvq file
    BuildInput network_info;  // none named: refused as without -r
    char output_path[kOutputPathCapacity] = {};  // empty: "network.tsb"
};
