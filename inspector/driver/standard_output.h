#pragma once

#include <string>

// Whether what tsbinfo printed reached its standard output: a failed write,
// flush or close there (a full disk, a closed pipe, /dev/full) is a failure
// of the run like any other.

// Flushes standard output. Returns 0, or -1 with the cause in error.
int flush_standard_output(std::string& error);

// Flushes and closes standard output; nothing may be printed there after it.
// Returns 0, or -1 with the cause in error.
int close_standard_output(std::string& error);

// Ends a run's printing: closes standard output and returns status, or, when
// what was printed did not reach it, prints why on standard error and returns
// failure_status.
int end_standard_output(int status, int failure_status);
