#pragma once

#include "replacement_output.h"
#include "run_status.h"

// Converts one plain package file into a .tsb file, within the calling
// thread's run context (run_context.h). The input is read once,
// block by block: its magic is checked on the first block, every block is
// written with each 32-bit word byte-reversed as it is read, and the register
// trailer built from the network information file follows. "format ok" is
// printed once the input has been read whole (or before the message of a
// later failure: the length, the output, a write, the trailer).
//
// output is where the bytes go: open_run_output on output_path right before
// the first byte is written (an adopted output only has the name judged); the
// input itself may be the output (conversion in place: the input is read
// through the descriptor opened first, and the output replaced at the end),
// the network information file may not. The caller commits or discards it.
// Returns the outcome of the first failing step, or Ok.
RunStatus convert_lvq(const char* input_path, const char* network_info, const char* output_path,
                      RunOutput& output);

// The whole conversion of one run, in a run context of its own (messages to
// the calling thread's sink): convert_lvq to a replacement of output
// (or, for a device, pipe or FIFO, the output written directly), committed
// when everything was written.
RunStatus convert_lvq_file(const char* input_path, const char* output, const char* network_info);
