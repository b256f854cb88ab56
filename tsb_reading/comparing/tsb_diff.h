#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "tsb_check.h"
#include "tsb_model.h"

// Compares two .tsb files by what they carry rather than byte by byte: the
// packet version, each firmware image by target, the weights, each register
// record and network_info.txt pair by pair. Whatever else differs is named by
// a last line, so that "no difference" means the files are the same.

// One side of a difference: a number, a text (the bytes as the file holds
// them; the reports escape or twin them), or nothing (the item is absent on
// that side).
// kDigest: a SHA-256 in lower-case hexadecimal, plain ASCII text whose bytes
// need no showing beside it.
struct DiffValue {
    enum Kind { kAbsent, kNumber, kText, kDigest } kind = kAbsent;
    uint64_t number = 0;
    std::string text;
};

// One difference. what names the item and field ("image.sha256"); target,
// index, key and offset say which one when they apply.
struct Difference {
    std::string what;
    int64_t target = -1;      // image differences: the target id
    int64_t index = -1;       // register differences: the record's number from 1
    std::string key;          // network_info.txt differences: the key (its bytes)
    uint32_t occurrence = 0;  // of that key in the file, from 1
    int64_t offset = -1;      // first differing byte (image, weights, file)
    // register differences: the record's address (on side A when it has the
    // record) and its group in the register list ("" when the slot does not
    // match the list)
    int64_t addr = -1;
    std::string group;
    DiffValue a;
    DiffValue b;
};

// What a file holds, in the terms of the comparison.
struct DiffImage {
    uint32_t target_id = 0;
    uint32_t address = 0;
    std::string version;
    std::vector<uint8_t> data;
};

// Versions are the bytes of their field up to the last one that is not NUL.
struct DiffSide {
    std::string packet_version;
    bool has_info = false;
    std::vector<DiffImage> images;  // firmware images in file order
    bool has_weights = false;
    uint32_t weights_address = 0;
    std::string weights_version;
    std::vector<uint64_t> chunk_sizes;
    std::vector<uint8_t> weights;
    bool has_registers = false;
    std::vector<uint8_t> registers;
    bool has_network_info = false;
    std::vector<uint8_t> network_info;
    // The other trailer members: name and digest.
    std::vector<std::pair<std::string, std::string>> other_members;
};

// The first problem that --check would report for a side, when it has one.
struct SideDamage {
    bool damaged = false;
    Problem first;
};

// Gathers the side of a file from its model (read without a fault). Returns
// a fault when it cannot: a machine fault when the file cannot be read, an
// input fault when no package can be read or a trailer member is too large to
// compare.
InspectOutcome gather_diff_side(const ByteSource& source, const TsbModel& model, DiffSide& side);

// Reads the source as --diff takes a file: its model, what --check would
// report first (into damage) and its side. Returns a fault when the file
// cannot be compared at all.
InspectOutcome read_diff_side(const ByteSource& source, DiffSide& side, SideDamage& damage);

// The same, keeping the model and the check for the caller (a page of the
// comparison draws them).
InspectOutcome read_diff_side(const ByteSource& source, TsbModel& model, CheckResult& check,
                              DiffSide& side, SideDamage& damage);

// The differences between a and b, in a stable order: packet version, images
// by target, weights, registers, network_info.txt (with a last line when its
// texts differ but every register record is the same), other trailer members.
std::vector<Difference> diff_sides(const DiffSide& a, const DiffSide& b);

// The first offset where two sources differ, or -1 when they are the same.
// Returns a machine fault when a read fails (source.read_errno of the source
// that failed is set).
InspectOutcome first_differing_offset(const ByteSource& a, const ByteSource& b, int64_t& offset);

// The "file" difference of two sources: the first byte where they differ
// (offset), and the two sizes.
Difference byte_difference(int64_t offset, const ByteSource& a, const ByteSource& b);

// The differences of two files: those of diff_sides or, when there are none
// but the bytes of the sources differ, one "file" difference at the first
// byte that differs, with the two sizes. Returns a machine fault when a read
// fails (the read_errno of the source that failed is set).
InspectOutcome diff_files(const DiffSide& a, const DiffSide& b, const ByteSource& source_a,
                          const ByteSource& source_b, std::vector<Difference>& differences);
