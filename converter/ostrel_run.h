#pragma once

#include "converter_request.h"
#include "replacement_output.h"
#include "run_context.h"
#include "run_status.h"

// Ostrel's run on a request: the conversion it asks for. Everything the run
// has (its messages, the inputs it read, what to remove if it fails) is
// context's; nothing is kept for the process. The caller turns the status
// into the verdict and exit status.
//
// output is where the bytes go: an empty output is opened on the request's
// output path; one with a descriptor the caller adopted
// (adopt_output_descriptor) receives the bytes while that name is only
// judged and neither opened nor created; an unnamed one
// (adopt_unnamed_descriptor) judges no name at all. The output is committed
// when everything was written, else discarded.
RunStatus run_ostrel(const ConverterRequest& request, RunContext& context, RunOutput& output);
