#pragma once

#include "inspector_options.h"

// tsbinfo --diff A B: reads both files, prints their differences (as text or,
// with --json, as one document) and returns the exit status: 0 when they are
// the same, 1 when they differ, 2 when either cannot be read or compared.
// A file named "-" is standard input. Closes standard output.
int run_diff(const InspectorOptions& options);
