#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

// Reading of the programs' input files (firmware images, weights, .lvq files)
// with the diagnostics both programs print for them. Every input is opened
// through the run's input snapshot (input_snapshot.h): the descriptor belongs
// to the snapshot and is never closed by the reader, and every read names
// its offset.

// The run's descriptor for path, with the file's status as it was when the
// run first opened it; a pipe or a device is read whole first, to no more
// than limit + 1 bytes (open_run_input). Returns -1 after "error: open
// <path>" or "error: fstat".
int open_input_file(const char* path, uint64_t limit, struct stat& status);

// Reads exactly size bytes of fd from offset with one read request. Returns
// 0, or -1 after "error: read <result>/<size> bytes" when the request yields
// anything else (a short read, end of file or an error, shown as -1).
int read_exactly(int fd, uint8_t* destination, size_t size, uint64_t offset);

// Reads the size bytes at offset done of a file that is read in pieces, of
// total bytes in all, with as many read requests as the file needs. Returns
// 0, or -1 after "error: read <result>/<total> bytes" when a request fails
// (shown as -1) or the file ends early (shown as the bytes read in all, done
// included).
int read_piece(int fd, uint8_t* destination, size_t size, size_t done, size_t total);
