#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "scoped_resources.h"

// The .tsb output path for an output prefix: the prefix followed by ".tsb".
std::string make_output_path(const char* output_prefix);

// Writes one package to the file at path with every 32-bit word byte-reversed.
// append == false creates or empties the file ("wb"); append == true adds to its
// end, creating it when missing ("ab"). The file is flushed and closed before
// the call returns. Returns 0 on success, -1 on failure (with one diagnostic on
// standard error, except for a length that is not a multiple of 4).
int write_package_file(const char* path, const uint8_t* package, size_t length, bool append);

// A package file written piece by piece, for a package that is never held
// whole in memory: the stream, the path for the messages, the length of the
// whole package and what the stream has taken of it so far. The stream is
// closed when the record goes out of scope.
struct PackageOutput {
    ScopedFile stream;
    const char* path = nullptr;
    size_t length = 0;
    size_t written = 0;
};

// Opens the file at path for a package of length bytes, as write_package_file
// does; a package of 64 KiB or more is written without the stream's buffer,
// each piece in one write request. Returns 0, or -1 after "error: fopen <path>".
int open_package_output(PackageOutput& output, const char* path, size_t length, bool append);

// Writes the next n bytes of the package (a multiple of 4) from piece with
// every word byte-reversed, through scratch (n bytes; it may be piece itself,
// whose words are then reversed in place). Returns 0, or -1 after
// "error: fwrite <written>/<length> bytes" when the stream takes less.
int write_package_piece(PackageOutput& output, uint8_t* scratch, const uint8_t* piece, size_t n);

// Flushes and closes the file. Returns 0, or -1 after "error: fclose <path>"
// (the stream could not write what it still held: a full disk).
int close_package_output(PackageOutput& output);
