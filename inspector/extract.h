#pragma once

#include <string>
#include <vector>

#include "byte_source.h"
#include "tsb_model.h"

// What an extraction wrote and what it has to say.
struct ExtractReport {
    std::vector<std::string> written;   // one line per file: path and size
    std::vector<std::string> warnings;  // values or sets that do not rebuild exactly
    bool commands_ready = false;        // network_info.txt was extracted
    std::string vendrak_command;        // rebuilds the file from the images
    std::string ostrel_command;         // rebuilds it from the package file
    std::string error;                  // why extraction stopped, when it did
};

// Writes into dir (created when missing): the firmware images by target
// ("target_<id>.bin"), the weights reassembled from their chunks
// ("weights.bin"), the plain package set ("packages.lvq"), the trailer members
// ("vsr820_regs", "network_info.txt") and a parameter file ("params.txt"), and
// works out the command lines that rebuild the file. set_sound says whether the
// check found the file sound; when not, the rebuild may differ and a warning
// says so. Returns 0, or -1 with report.error set.
int extract_tsb(const ByteSource& source, const TsbModel& model, const std::string& dir,
                bool set_sound, ExtractReport& report);
