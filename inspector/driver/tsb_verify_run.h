#pragma once

#include "inspector_options.h"

// tsbinfo --verify FILE -- COMMAND: prints "FILE: made by this command", or
// the differences as --diff prints them (FILE is side A), or, when the
// command fails, its messages and verdict and "tsbinfo: the command failed";
// with --json, one document instead. Returns the exit status: 0 made by the
// command, 1 different, 2 when the command fails, FILE cannot be read or the
// command line cannot be run. Closes standard output.
int run_verify(const InspectorOptions& options);
