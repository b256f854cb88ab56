#pragma once

#include <cstdint>
#include <string>

#include "tsb_check.h"
#include "tsb_model.h"

// How much a set may grow before Vendrak, rebuilding it with larger inputs,
// needs one more package or refuses it. The figures come from Vendrak's own
// planning and splitting code, run on the sizes the file holds: the data
// bytes of each image and of the weights, pad bytes left out (the data
// lengths the report and the extraction give).

// What one byte beyond a figure does to the set.
enum class HeadroomEdge {
    NextPackage,  // the set needs one more package
    Refused,      // Vendrak refuses the set
};

struct Headroom {
    // False when the file cannot have the figures; note then says why.
    bool given = false;
    std::string note;
    uint32_t packages = 0;  // the set's packages
    // More weights bytes that fit into the set's packages.
    uint64_t weights = 0;
    HeadroomEdge weights_edge = HeadroomEdge::NextPackage;
    // More weights bytes that fit before the seventh package is full (or
    // Vendrak refuses the set for another limit first).
    uint64_t weights_to_limit = 0;
    // More firmware bytes the first package takes before the weights need
    // one more package (or the set is refused): a multiple of 16, the room
    // beyond each image's pad bytes; an image with p pad bytes may grow by
    // firmware + p. Not given (firmware_given false, firmware_note says why)
    // for a first package without a firmware image.
    bool firmware_given = false;
    std::string firmware_note;
    uint64_t firmware = 0;
    HeadroomEdge firmware_edge = HeadroomEdge::NextPackage;
};

// The headroom of a file read into model and checked into check. Given only
// for a sound .tsb file with weights that Vendrak builds as it is.
Headroom headroom_of(const TsbModel& model, const CheckResult& check);
