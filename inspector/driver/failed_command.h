#pragma once

#include <cstdio>
#include <string>

#include "build_command.h"

// Passes on what a command said (its messages, captured) to stream, line by
// line, each line with its control characters and other bytes that are not
// printable ASCII as \xNN (escape_controls): the command's messages may
// quote words and names that came from a statement.
void relay_command_messages(const std::string& text, FILE* stream);

// What tsbinfo prints for a Vendrak or Ostrel command that failed (--verify,
// --plan, --provenance): the command's own messages, each on the stream it
// chose (relay_command_messages), then "tsbinfo: the command failed". Returns the exit status (2).
int print_failed_command(const CommandRun& run);
