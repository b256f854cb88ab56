#pragma once

#include "build_command.h"

// What tsbinfo prints for a Vendrak or Ostrel command that failed (--verify,
// --plan, --provenance): the command's own messages, each on the stream it
// chose, then "tsbinfo: the command failed". Returns the exit status (2).
int print_failed_command(const CommandRun& run);
