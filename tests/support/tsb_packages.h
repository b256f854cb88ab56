#pragma once

#include <cstddef>

#include "test_files.h"

// Packages as a .tsb file stores them, written out by the tests themselves so
// that they stay independent of the programs' own code.

// Bytes with the four bytes of every 4-byte word in reverse order; a tail
// shorter than a word is kept as it is.
Bytes word_reversed(const Bytes& bytes);

// Where the packages of a .tsb file end and its trailer begins: the packages
// are walked from the start by their download_size (each starts with the
// magic "4649", its words reversed) until a position holds no package.
size_t tsb_packages_end(const Bytes& tsb);
