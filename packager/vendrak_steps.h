#pragma once

#include "replacement_output.h"
#include "run_status.h"

// Vendrak's run: the command line, the parameter file, planning and output,
// in order; the first failure ends the run with its status. Prints every
// diagnostic; the caller turns the status into the verdict and exit status.
RunStatus run_vendrak_steps(int argc, char* argv[]);

// The same run into output, which the caller has opened (a memory file made
// direct with adopt_output_descriptor, say) and commits or discards: the
// output named by -o is neither opened nor created. A command line that asks
// only for the version or the usage text returns Ok with nothing written.
RunStatus run_vendrak_steps_into(int argc, char* argv[], RunOutput& output);
