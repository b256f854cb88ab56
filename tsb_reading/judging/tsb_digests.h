#pragma once

#include <string>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "lane_placement.h"
#include "tsb_model.h"

// SHA-256 digests of what a .tsb or .lvq file holds, each equal to sha256sum
// of the file that --extract writes for it: the whole file, each package in
// plain byte order and all of them together (packages.lvq), each image's data
// without its pad bytes, the weights put together from their chunks
// (weights.bin) and each trailer member's data. An empty string stands for a
// digest that cannot be given because --extract writes no such file: the
// package set when a package cannot be read whole, an image whose image_size
// does not lead to the next record, the weights when a chunk is damaged or
// missing, and a member that is not extracted (see member_is_extracted).
struct TsbDigests {
    std::string file;
    std::string package_set;                       // all packages, when all could be read
    std::vector<std::string> packages;             // per package of the model
    std::vector<std::vector<std::string>> images;  // per package, per image
    std::string weights;  // empty without weights, or when a chunk is damaged or missing
    std::vector<std::string> members;  // per member of the trailer walk
};

// Which digests to work out: each costs a pass over its own bytes, so a
// caller that needs a few asks for those (the others are left empty).
struct DigestChoice {
    bool file = true;
    bool package_set = true;
    bool packages = true;
    bool images = true;
    bool weights = true;
    bool members = true;
    // Whether a second thread may take part of the work; without it every
    // digest is worked out on the calling thread.
    bool helper_thread = true;
};

// Works out the chosen digests (every one by default), each range hashed
// once, on two threads placed on two processors where the caller may use two
// (see lane_placement.h; one thread, the caller's, when choice.helper_thread
// is false), each reading the packages for itself in pieces of 128 KiB. pinning says whether the
// calling thread may be kept to its processor meanwhile (a library's caller never is). Returns a
// machine fault when the file cannot be read or no memory is left.
InspectOutcome digest_tsb(const ByteSource& source, const TsbModel& model, TsbDigests& digests,
                          CallerPinning pinning = CallerPinning::allowed,
                          const DigestChoice& choice = DigestChoice{});
