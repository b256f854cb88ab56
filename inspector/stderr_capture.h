#pragma once

#include <string>

// Holds back what the process writes to standard error for a while, so that a
// library's progress lines do not end up in the inspector's output; the caller
// decides afterwards whether to show them.
struct StderrCapture {
    int saved_fd = -1;
    int capture_fd = -1;
};

// Redirects standard error into an unnamed temporary file. Returns 0, or -1
// (standard error is then left as it was).
int begin_stderr_capture(StderrCapture& capture);

// Restores standard error and returns what was written meanwhile (at most
// 64 KiB of it).
std::string end_stderr_capture(StderrCapture& capture);
