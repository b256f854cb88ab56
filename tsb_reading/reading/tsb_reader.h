#pragma once

#include "byte_source.h"
#include "inspect_outcome.h"
#include "tsb_model.h"

// Reads a .tsb file into the model: the packages, the pad reading of every
// image, and the trailer (our own header walk and libarchive's reading). A
// plain package file (.lvq, packages as they are, beginning with "4649") is
// read as well: model.plain is set and nothing may follow the packages.
// Everything that stands in the way is recorded in model.problems with its
// byte offset; the reader never stops the process and reads with bounded
// memory whatever the bytes say. Returns a Machine fault when the file cannot
// be read for a reason that is not its content (an I/O error, no memory):
// then nothing said about the file in model counts.
InspectOutcome read_tsb(const ByteSource& source, TsbModel& model);

// True when the reader met no problem: every package and the whole trailer
// could be read. Invariants beyond the structure are the check's business.
inline bool tsb_readable(const TsbModel& model) {
    return model.problems.empty();
}
