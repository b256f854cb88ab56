#pragma once

#include "byte_source.h"
#include "tsb_model.h"

// Walks the cpio "newc" headers of the trailer from model.trailer.offset to
// its end-of-archive record, recording each member with its byte offsets, and
// reports anything after that record. Reads only the headers and names.
void walk_cpio_headers(const ByteSource& source, TsbModel& model);

// Names of the header fields, for messages.
const char* cpio_field_name(int field);

// File offset of a header field of the member whose header is at header_offset.
uint64_t cpio_field_offset(uint64_t header_offset, int field);
