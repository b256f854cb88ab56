#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

// Reading of the programs' input files (firmware images, weights, .lvq files)
// with the diagnostics both programs print for them.

// Opens path read-only and reads its status into status. Returns the open
// descriptor, or -1 after "error: open <path>" or "error: fstat" (the file is
// closed again then).
int open_input_file(const char* path, struct stat& status);

// Reads exactly size bytes from fd with one read request. Returns 0, or -1
// after "error: read <result>/<size> bytes" when the request yields anything
// else (a short read, end of file or an error, shown as -1).
int read_exactly(int fd, uint8_t* destination, size_t size);

// Reads the next size bytes of a file that is read in pieces, done bytes of
// its total having been read before, with as many read requests as the file
// needs. Returns 0, or -1 after "error: read <result>/<total> bytes" when a
// request fails (shown as -1) or the file ends early (shown as the bytes read
// in all, done included).
int read_piece(int fd, uint8_t* destination, size_t size, size_t done, size_t total);
