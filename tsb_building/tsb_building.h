#pragma once

// tsb_building: a build of a .tsb file as a call. A request record (images,
// weights and network information as paths or bytes, the packet version, a
// parameter file, or a package file to convert) and a run context that
// belongs to the run (run_context.h: its messages with their kinds, the
// inputs it read, what it may open, what to remove if it fails) go in; the
// run's status and, for a run into memory, its bytes come out.
//
// It sits above packager/ and converter/ (their runs on a request) and below
// the programs' drivers, inspector/ (tsbinfo --verify, --plan, --provenance)
// and libtsb/. It may use package_io/, sensor_param_manager/, vendrak_core
// and converter_core. Nothing in it parses a command line, prints, exits,
// installs a signal handler or keeps state for the process: runs on
// different threads, each with its own context, run at the same time.

#include "build_request.h"
#include "build_run.h"
#include "build_transcript.h"
