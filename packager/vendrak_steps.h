#pragma once

#include "packager_options.h"
#include "parameter_file.h"
#include "replacement_output.h"
#include "run_status.h"

// Vendrak's run: the command line, the parameter file, planning and output,
// in order; the first failure ends the run with its status. Every message
// goes to the run's message sink (run_messages.h); the caller turns the
// status into the verdict and exit status.
RunStatus run_vendrak_steps(int argc, char* argv[]);

// The same run, and the same checks, into output. An empty output is opened
// on the name -o gives; one with a descriptor the caller adopted (a memory
// file, adopt_output_descriptor) receives the bytes while that name is only
// judged (an input, a file that cannot be written: refused as the run into
// it would be) and neither opened nor created. A command line that asks only
// for the version or the usage text returns Ok with nothing written.
RunStatus run_vendrak_steps_into(int argc, char* argv[], RunOutput& output);

// The run after its command line and parameter file, for a caller that has
// them as records already: options as read_packager_options fills them in
// (parameter_file may be null) and entries as read_parameter_file reads them
// (kImageEntryCount entries, unused ones zero-filled). The same steps, the
// same messages and the same bytes as run_vendrak_steps_into for a parameter
// file that holds those entries.
RunStatus run_vendrak_entries_into(const PackagerOptions& options, const ImageEntry* entries,
                                   RunOutput& output);
