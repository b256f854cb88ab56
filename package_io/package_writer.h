#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The .tsb output path for an output prefix: the prefix followed by ".tsb".
std::string make_output_path(const char* output_prefix);

// Writes one package to the file at path with every 32-bit word byte-reversed.
// append == false creates or empties the file ("wb"); append == true adds to its
// end, creating it when missing ("ab"). The file is flushed and closed before
// the call returns. Returns 0 on success, -1 on failure (with one diagnostic on
// standard error, except for a length that is not a multiple of 4).
int write_package_file(const char* path, const uint8_t* package, size_t length, bool append);
