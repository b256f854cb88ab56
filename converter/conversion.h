#pragma once

#include "run_status.h"

// Converts one plain package file into a .tsb file: reads the input through
// once to check that it reads whole, checks its magic and length, prints
// "format ok", writes it to output with every 32-bit word byte-reversed, and
// appends the register trailer built from the network information file.
// Nothing is created or emptied before the input has been read whole. The
// output is written while the input is read a second time, block by block; an
// input that no longer reads whole then fails the run with part of the
// packages written. An output that is the input itself (conversion in place)
// is read whole into memory before it is emptied; output naming the network
// information file is refused. Returns the outcome of the first failing step,
// or Ok.
RunStatus convert_lvq_file(const char* input_path, const char* output, const char* network_info);
