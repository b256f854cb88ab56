#pragma once

#include "replacement_output.h"
#include "run_status.h"

// Ostrel's run: the command line, then the conversion it asks for. Prints
// every diagnostic; the caller turns the status into the verdict and exit
// status.

// The run that writes the output the command line names (-o, or the
// default), replaced whole when everything was written.
RunStatus run_ostrel(int argc, char* argv[]);

// The same run into output, which the caller has opened (a memory file made
// direct with adopt_output_descriptor, say) and commits or discards: the
// output named by -o is neither opened nor created. A command line that asks
// only for the version or the usage text returns Ok with nothing written.
RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output);
