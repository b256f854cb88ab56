#pragma once

#include <string>

#include "inspect_outcome.h"

// Standard output and standard error taken into memory files while code that
// prints runs in this process (a builder's own steps), so that its messages
// can be shown or not afterwards. Both streams are flushed at the start and
// at the end; descriptors 1 and 2 are put back by finish_capture, or by the
// destructor on any other path.
struct StreamCapture {
    int saved_out = -1;  // the process's own standard output, while captured
    int saved_err = -1;
    int memory_out = -1;  // where descriptors 1 and 2 point meanwhile
    int memory_err = -1;
    bool active = false;
    // Whether a write to the stream had failed before the capture: such a
    // failure is kept, one into the memory files is not.
    bool out_failed_before = false;
    bool err_failed_before = false;

    StreamCapture() = default;
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    ~StreamCapture();
};

// Points descriptors 1 and 2 at two new memory files. On a fault nothing is
// changed.
InspectOutcome start_capture(StreamCapture& capture);

// Puts descriptors 1 and 2 back and returns what was written to each.
InspectOutcome finish_capture(StreamCapture& capture, std::string& out, std::string& err);
