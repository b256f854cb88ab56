#pragma once

#include <cstddef>
#include <cstdint>

#include "run_status.h"
#include "scoped_resources.h"

inline constexpr size_t kImageEntryCount = 32;
inline constexpr size_t kFileNameCapacity = 256;        // 255 characters and the NUL
inline constexpr size_t kVersionStrCapacity = 17;       // 16 characters and the NUL
inline constexpr size_t kParameterLineCapacity = 256;   // lines of up to 255 characters
inline constexpr size_t kParameterFileLimit = 1048576;  // bytes read at most

// One "[IMAGE_FILE]" section of the parameter file. Keys a section leaves out
// stay empty or 0.
struct ImageEntry {
    char file_name[kFileNameCapacity];
    uint32_t target_id;
    uint32_t target_addr;
    char version_str[kVersionStrCapacity];
};

// The table of kImageEntryCount entries, in the order of the sections.
using ImageEntryTable = std::unique_ptr<ImageEntry[], FreeDeleter>;

// Reads the parameter file at path into a freshly allocated, zero-filled table
// of kImageEntryCount entries. Prints one diagnostic on standard error and
// returns its status when the table cannot be allocated, the file cannot be
// opened or read, a line is malformed, or the file goes on beyond
// kParameterFileLimit bytes; the file is closed on every path.
RunStatus read_parameter_file(const char* path, ImageEntryTable& entries);

// Reads an already open parameter stream into entries (kImageEntryCount of
// them, zero-filled by the caller). path is used in the diagnostics only.
RunStatus parse_parameter_stream(std::FILE* stream, const char* path, ImageEntry* entries);
