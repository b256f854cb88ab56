#pragma once

#include "inspector_options.h"

// The name under which --plan reports the file that the command would make.
inline constexpr char kPlannedFileName[] = "(planned)";

// tsbinfo --plan -- COMMAND: runs COMMAND (a Vendrak or Ostrel command line)
// in memory, writing nothing, and prints the report of the file it would make
// as tsbinfo prints that of a FILE (with --json, the JSON document), named
// kPlannedFileName; the command's own messages go to standard error. When the
// command fails: its messages, each on the stream it chose, and "tsbinfo: the
// command failed". Returns the exit status: as the report of a FILE when the
// command makes one, 2 when it fails or cannot be run. Closes standard
// output.
int run_plan(const InspectorOptions& options);
