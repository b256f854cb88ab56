#pragma once

// tsb_reading: the core that reads, judges and compares .tsb files (and
// plain package files), below tsbinfo, the C library and the Python module.
//
//   reading/    a file as a TsbModel: its packages, images, weights and
//               trailer, every problem with its byte offset (read_tsb)
//   judging/    the check's verdict (check_tsb), the digests (digest_tsb),
//               the headroom figures, the layout assessment
//   comparing/  the differences between two files (diff_files)
//
// May use package_io, package_planning, sensor_param_manager, libarchive,
// nettle and threads; nothing above it. It parses no command line, prints
// nothing, never exits and installs no signal handler: a step that cannot do
// its job returns an InspectOutcome, and what a file breaks is a Problem.

#include "byte_source.h"
#include "headroom.h"
#include "inspect_outcome.h"
#include "tsb_check.h"
#include "tsb_diff.h"
#include "tsb_digests.h"
#include "tsb_model.h"
#include "tsb_reader.h"
