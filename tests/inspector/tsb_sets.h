#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_files.h"

// Package sets built by the real Vendrak, and runs of the real tsbinfo, for
// the inspector's process tests.

// network_info.txt of the example network with the given inputTensorFormat word.
std::string network_info_text(const std::string& format);

struct ImageRecipe {
    uint32_t target_id = 0;
    Bytes data;
    uint32_t target_addr = 0;
    std::string version;  // empty: no version_str line
    // Trailing bytes that look like pad bytes although the image ends with
    // them; the extraction is expected to take them as padding.
    size_t looks_padded = 0;
};

struct SetRecipe {
    std::string name;
    std::vector<ImageRecipe> images;
    std::string format = "RGB";
    std::string packet_version;  // empty: no -v
};

inline void PrintTo(const SetRecipe& recipe, std::ostream* out) {
    *out << recipe.name;
}

// Writes the images, a parameter file and network_info.txt into dir, runs
// Vendrak there and returns the path of the .tsb file ("" when it failed,
// with a test failure recorded).
std::string build_set(const TempDir& dir, const SetRecipe& recipe);

// The example set of the README (examples/ with the stand-in images that
// scripts/run-example makes, and params as its parameter file), as Vendrak
// builds it in dir; returns the path of network.tsb.
std::string build_example(const TempDir& dir, const std::string& params);

// The example's Vendrak command line, as the README runs it.
extern const std::vector<std::string> kExampleCommand;

// The example's parameter file, without its comments.
std::string example_params();

// The bytes of the file at path, as a string.
std::string file_text(const std::string& path);

// Runs tsbinfo with args (the program name is added) in cwd.
ProcessResult run_tsbinfo(const std::vector<std::string>& args, const std::string& cwd = "");

// Runs a shell command line with the directory of the built programs first in PATH.
ProcessResult run_shell(const std::string& command, const std::string& cwd);

// The line that follows the line `heading` in text, without its leading blanks.
std::string line_after(const std::string& text, const std::string& heading);

// Where the trailer begins: the packages walked by their download_size.
uint64_t trailer_offset_of(const Bytes& tsb);

// The lines of text.
std::vector<std::string> lines_of(const std::string& text);

// Whether some line of text begins with "offset N (" and contains fragment.
bool reports_offset(const std::string& text, uint64_t offset, const std::string& fragment);

// The bytes of text in lower-case hexadecimal, as a JSON document's "_hex"
// keys give them.
std::string hex_of(const std::string& text);
