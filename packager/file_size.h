#pragma once

#include <cstdint>

// Size of the file at path, taken from the open file's status. On failure
// prints "error: open <path>" or "error: fstat" on standard error and returns
// -1; returns 0 with the size in *size otherwise. The file is always closed.
int get_file_size(const char* path, uint64_t* size);
