#pragma once

#include "packager_request.h"
#include "replacement_output.h"
#include "run_context.h"
#include "run_status.h"

// Vendrak's run on a request: the parameter file (or the images given),
// planning and output, in order; the first failure ends the run with its
// status. Everything the run has (its messages, the inputs it read, what to
// remove if it fails) is context's; nothing is kept for the process, so runs
// with contexts of their own may run on several threads at once. The caller
// turns the status into the verdict and exit status.
//
// output is where the bytes go: an empty output is opened on PREFIX.tsb; one
// with a descriptor the caller adopted (adopt_output_descriptor) receives the
// bytes while that name is only judged (an input, a file that cannot be
// written: refused as the run into it would be) and neither opened nor
// created; an unnamed one (adopt_unnamed_descriptor) judges no name at all.
// The output is committed when everything was written, else discarded.
RunStatus run_vendrak(const PackagerRequest& request, RunContext& context, RunOutput& output);
