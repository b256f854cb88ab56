#pragma once

#include "run_status.h"

// Vendrak's run: the command line, the parameter file, planning and output,
// in order; the first failure ends the run with its status. Prints every
// diagnostic; the caller turns the status into the verdict and exit status.
RunStatus run_vendrak_steps(int argc, char* argv[]);
