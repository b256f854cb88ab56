#pragma once

#include "packager_options.h"
#include "packager_request.h"
#include "replacement_output.h"
#include "run_context.h"
#include "run_status.h"

// Vendrak's command line: the words of a run read into a request. This and
// the program's main are the only places the packager parses words (with the
// C library's getopt); the run itself (vendrak_steps.h) takes a request.

// Reads the command line into options (which must start zero-filled).
// Returns Ok with stop == false when the run should go on, Ok with stop ==
// true when the version line or the help text has been given and the run is
// over, and ParameterError (after the diagnostics and usage text, where due)
// when the command line cannot be used. Its messages go to the calling
// thread's sink.
RunStatus read_packager_options(int argc, char* argv[], PackagerOptions& options, bool& stop);

// The request the options stand for; program_name is the command's first
// word. Points into options: it must outlive the request.
PackagerRequest packager_request_of(const PackagerOptions& options, const char* program_name);

// The command line, then the run it asks for, in context, into output (see
// run_vendrak). A command line that asks only for the version or the usage
// text returns Ok with nothing written.
RunStatus run_vendrak_command(int argc, char* argv[], RunContext& context, RunOutput& output);

// The same with a context of its own; the first into output, the second into
// the file the command line names.
RunStatus run_vendrak_steps_into(int argc, char* argv[], RunOutput& output);
RunStatus run_vendrak_steps(int argc, char* argv[]);
