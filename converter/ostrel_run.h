#pragma once

#include "replacement_output.h"
#include "run_status.h"

// Ostrel's run: the command line, then the conversion it asks for. Every
// message goes to the run's message sink (run_messages.h); the caller turns
// the status into the verdict and exit status.

// The run that writes the output the command line names (-o, or the
// default), replaced whole when everything was written.
RunStatus run_ostrel(int argc, char* argv[]);

// The same run, and the same checks, into output. An empty output is opened
// on the name -o gives; one with a descriptor the caller adopted (a memory
// file, adopt_output_descriptor) receives the bytes while that name is only
// judged (an input, a file that cannot be written: refused as the run into
// it would be) and neither opened nor created. A command line that asks only
// for the version or the usage text returns Ok with nothing written.
RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output);
