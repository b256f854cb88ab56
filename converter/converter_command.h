#pragma once

#include "converter_options.h"
#include "converter_request.h"
#include "replacement_output.h"
#include "run_context.h"
#include "run_status.h"

// Ostrel's command line: the words of a run read into a request. This and
// the program's main are the only places the converter parses words (with
// the C library's getopt); the run itself (ostrel_run.h) takes a request.

// Reads the command line into options (which must start zero-filled).
// Returns Ok with stop == false when the conversion should run, Ok with
// stop == true when the version line (or, for --help, the usage text) has
// been given and the run is over, and ParameterError (after the usage text
// and diagnostics, where due) when the command line cannot be used. Its
// messages go to the calling thread's sink.
RunStatus read_converter_options(int argc, char* argv[], ConverterOptions& options, bool& stop);

// The request the options stand for; program_name is the command's first
// word. Points into options: it must outlive the request.
ConverterRequest converter_request_of(const ConverterOptions& options, const char* program_name);

// The command line, then the conversion it asks for, in context, into output
// (see run_ostrel).
RunStatus run_ostrel_command(int argc, char* argv[], RunContext& context, RunOutput& output);

// The same with a context of its own; the first into output, the second into
// the file the command line names.
RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output);
RunStatus run_ostrel_program(int argc, char* argv[]);
