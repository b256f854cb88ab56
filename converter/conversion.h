#pragma once

#include "run_status.h"

// Converts one plain package file into a .tsb file: reads input whole, checks
// its magic and length, prints "format ok", writes it to output with every
// 32-bit word byte-reversed, and appends the register trailer built from the
// network information file. The input is read and closed before the output is
// created, so output may name input; output naming the network information
// file is refused. Returns the outcome of the first failing step, or Ok.
RunStatus convert_lvq_file(const char* input, const char* output, const char* network_info);
