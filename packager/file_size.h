#pragma once

#include <cstdint>

// Size of the file at path, taken from the open file's status (for a pipe,
// what it held to its end). On failure
// prints "error: open <path>" or "error: fstat" on standard error and returns
// -1; returns 0 with the size in *size otherwise. The file is always closed.
int get_file_size(const char* path, uint64_t* size);

// How much of an image file that comes as a stream (a pipe, a FIFO,
// /dev/stdin) is read at most: one byte more than any image may hold, so
// that an endless one is refused by the size planning like a file too large.
uint64_t image_read_limit();
