#pragma once

#include <cstddef>
#include <cstdint>

#include "replacement_output.h"

// Writes one package through the run's output with every 32-bit word
// byte-reversed, after what the output already holds. Returns 0 on success,
// -1 on failure (with "error: fwrite <written>/<length> bytes" on standard
// error, "error: fclose <name>" for a package shorter than 4096 bytes, or no
// message for a length that is not a multiple of 4).
int write_package(RunOutput& output, const uint8_t* package, size_t length);

// A package written piece by piece, for a package that is never held whole
// in memory: the run's output, the length of the whole package and what the
// output has taken of it so far.
struct PackageOutput {
    RunOutput* output = nullptr;
    size_t length = 0;
    size_t written = 0;
};

// Starts a package of length bytes on output.
void start_package_output(PackageOutput& package, RunOutput& output, size_t length);

// Writes the next n bytes of the package (a multiple of 4) from piece with
// every word byte-reversed, through scratch (n bytes; it may be piece itself,
// whose words are then reversed in place), in one write request. Returns 0,
// or -1 after "error: fwrite <written>/<length> bytes" (or, for a package
// shorter than 4096 bytes, "error: fclose <name>") when the output takes
// less.
int write_package_piece(PackageOutput& package, uint8_t* scratch, const uint8_t* piece, size_t n);
