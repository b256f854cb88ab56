#pragma once

#include <cstdint>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "tsb_model.h"

// Walks the packages from the start of the file and fills model.plain,
// model.packages, model.packages_end and model.packages_complete, adding a
// problem for everything that stands in the way. The packages are
// word-reversed, as in a .tsb file, unless the file begins with the magic as
// it stands: then it is a plain package file (.lvq). Reads at most one
// package (1 MiB) at a time. Returns a machine fault when no memory is left
// for that.
InspectOutcome walk_packages(const ByteSource& source, TsbModel& model);

// Reads a package the walk has found into buffer in plain byte order, the
// bytes that packages.lvq holds for it, whatever the input kind. A read that
// fails is a Machine fault ("cannot read the file: " and why, or "cannot read
// a package" when the package lies outside the source).
InspectOutcome read_plain_package(const ByteSource& source, const PackageRecord& package,
                                  std::vector<uint8_t>& buffer);

// Turns the bytes of a package as the file stores them (buffer, package.length
// bytes) into plain byte order: a .tsb file stores every word reversed, a
// plain package file (.lvq) as it is. read_plain_package is this after the
// read; a caller that needs the stored bytes as well reads them itself.
void package_to_plain_order(const PackageRecord& package, std::vector<uint8_t>& buffer);

// The pad length under the reading that rebuilds the block identically and is
// most likely the original: the last byte b, when it is 1 to 15 and the last b
// bytes all hold b; otherwise 0 (the whole image_size is data). Either reading
// gives the same block, since image_size is fixed and data of a length that is
// a multiple of 16 gets no pad.
uint32_t choose_pad_length(const uint8_t* tail, uint32_t tail_length);

// Assigns pad readings, chunk numbers and weights offsets to the images of the
// model: every firmware image and the last weights chunk take the pad reading
// above, earlier weights chunks none, since only the last chunk is padded.
void assign_image_readings(TsbModel& model);

// The image blocks that lie whole in the file at the start of a package the
// walk could not read (model.packages_end, package number index + 1): those
// that follow each other by their image_size from the first block on, each
// with a target and within the file, and last the block the file ends
// inside, if any (its area_size then falls short of its image_size), with
// the package's header (and PackageInfo, for the first). The record's length
// is the bytes the file holds there (at most 1 MiB);
// layout_sound is false; weights chunks are marked with chunk_index 0,
// firmware images have their pad reading. No images when no package magic
// stands at offset.
PackageRecord salvage_package(const ByteSource& source, uint64_t offset, size_t index,
                              bool words_reversed);
