#pragma once

#include <string>

#include "byte_source.h"
#include "exit_status.h"
#include "inspector_options.h"

// Closes standard output at the end of a run that printed there and returns
// the exit status: status, or 1 when the output could not be written.
int finish_output(int status);

// Runs the actions the options ask for on each of options.files in turn ("-"
// is standard input, read whole) and returns the worst exit status: 0 when
// the file is sound (or was shown or unpacked without a fault), 1 when it is
// not or cannot be read, or when writing a file or standard output failed, 2
// when the machine fails (the file cannot be opened or read, no memory). Of
// several files, the text output has a header line per file and --json one
// array of documents. Closes standard output; nothing may be printed there
// after it.
int run_inspector(const InspectorOptions& options);

// Reports the file that source reads, under name, as run_inspector reports a
// FILE (the text report, or with options.json the JSON document; --check,
// --extract and --sbom are not asked for here), and returns the exit status
// as run_inspector does. Closes standard output.
int report_source(const InspectorOptions& options, const std::string& name,
                  const ByteSource& source);
