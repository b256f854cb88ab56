#pragma once

#include "exit_status.h"
#include "inspect_outcome.h"

// Whether what tsbinfo printed reached its standard output: a failed write,
// flush or close there (a full disk, a closed pipe, /dev/full) is an Output
// fault of the run like any other.

// Flushes standard output.
InspectOutcome flush_standard_output();

// Flushes and closes standard output; nothing may be printed there after it.
InspectOutcome close_standard_output();

// Ends a run's printing: closes standard output and returns status, or, when
// what was printed did not reach it, prints why on standard error and returns
// the worse of status and the Output fault's status in mode.
int end_standard_output(int status, RunMode mode);
