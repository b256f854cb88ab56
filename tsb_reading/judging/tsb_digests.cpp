#include "tsb_digests.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>

#include "lane_placement.h"
#include "scoped_resources.h"
#include "sha256.h"
#include "trailer_members.h"
#include "word_reversal.h"

namespace {

// Piece in which each lane reads the file: small enough that the read, the
// word reversal and every digest of the piece find it in the processor's
// cache, and a multiple of 4 so that pieces split no word.
constexpr size_t kPiece = 128 * 1024;
static_assert(kPiece % 4 == 0);
// Below this much work for the second lane a thread of its own does not pay.
constexpr uint64_t kThreadWorthBytes = 1 << 20;

// SHA-256 cannot be put together from the digests of parts, so each digest
// costs a pass over its own bytes, except one of a prefix of another range,
// which is a copy of that range's running digest: package 1 of the set,
// chunk 0 of the weights, and a plain package file up to the end of its
// packages. The rest is shared out between two lanes that run on two cores:
//   the stored lane: the file as stored, with the trailer and its members,
//                    and the package set (and with it package 1);
//   the image lane:  every image and the weights (and with them chunk 0).
// The digest of each later package goes to the lane with less to do. Each
// lane reads the packages for itself, a piece at a time, into buffers of its
// own, so that neither waits for the other and no buffer as large as a
// package is needed. When the image lane cannot have a thread of its own, it
// runs after the stored lane. Only the chosen kinds are worked out: a package
// or a chunk whose digest would have been a prefix of an unchosen one takes a
// pass of its own, and a lane reads only the packages it digests.
struct Lane {
    const TsbModel* model = nullptr;
    const DigestChoice* choice = nullptr;
    TsbDigests* digests = nullptr;         // each lane fills fields of its own
    ByteSource source;                     // the lane's own copy: read_errno is the lane's
    std::vector<bool> packages;            // packages whose digest this lane takes by a pass
    uint64_t load = 0;                     // bytes to digest, for sharing out
    std::atomic<bool>* stopped = nullptr;  // set when a lane fails: the other stops too
    InspectOutcome outcome;
};

// A piece of a package: its bytes as stored and in plain byte order (the same
// bytes when the package stores its words as they are), and where it lies in
// the package.
struct Piece {
    const uint8_t* stored = nullptr;
    const uint8_t* plain = nullptr;
    uint64_t begin = 0;
    uint64_t length = 0;
};

// The two piece buffers of a lane.
struct PieceBuffers {
    HeapBytes stored;
    HeapBytes plain;
};

InspectOutcome allocate_pieces(PieceBuffers& buffers) {
    buffers.stored = allocate_bytes(kPiece);
    buffers.plain = allocate_bytes(kPiece);
    if (!buffers.stored || !buffers.plain) {
        return machine_fault("out of memory while reading the packages for their digests", ENOMEM);
    }
    return outcome_ok();
}

// Whether the file's first bytes are the package set's: its packages store
// their words as they are (a plain package file), so the file's digest goes
// on from the set's.
bool file_begins_with_set(const TsbModel& model) {
    return std::none_of(model.packages.begin(), model.packages.end(),
                        [](const PackageRecord& p) { return p.words_reversed; });
}

// Whether the stored lane digests the package set: for the set's own digest,
// or for the file's when the file begins with the set.
bool digests_set(const TsbModel& model, const DigestChoice& choice) {
    return choice.package_set || (choice.file && file_begins_with_set(model));
}

// Reads package number k of the model a piece at a time and hands each piece
// to take. Stops quietly when the other lane has failed.
template <typename Take>
InspectOutcome for_each_piece(const Lane& lane, size_t k, PieceBuffers& buffers, Take take) {
    const PackageRecord& package = lane.model->packages[k];
    for (uint64_t begin = 0; begin < package.length; begin += kPiece) {
        if (lane.stopped->load(std::memory_order_relaxed)) {
            return outcome_ok();
        }
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(kPiece, package.length - begin));
        if (source_read(lane.source, package.offset + begin, buffers.stored.get(), length) != 0) {
            return source_fault(lane.source, machine_fault("cannot read a package"));
        }
        Piece piece{buffers.stored.get(), buffers.stored.get(), begin, length};
        if (package.words_reversed) {
            reverse_words(buffers.plain.get(), buffers.stored.get(), length);
            piece.plain = buffers.plain.get();
        }
        take(piece);
    }
    return outcome_ok();
}

InspectOutcome run_stored_lane(Lane& lane) {
    const TsbModel& model = *lane.model;
    const DigestChoice& choice = *lane.choice;
    TsbDigests& digests = *lane.digests;
    const ByteSource& source = lane.source;
    PieceBuffers buffers;
    if (InspectOutcome allocated = allocate_pieces(buffers); !allocated.ok()) {
        return allocated;
    }
    Sha256 file;
    Sha256 package_set;
    Sha256 package;
    sha256_start(file);
    sha256_start(package_set);
    const bool file_from_set = file_begins_with_set(model);
    const bool set = digests_set(model, choice);
    const bool file_of_packages = choice.file && !file_from_set;
    uint64_t position = 0;  // of the file, read up to here
    for (size_t k = 0; k < model.packages.size(); ++k) {
        const bool own = lane.packages[k];
        if (!file_of_packages && !set && !own) {
            position += model.packages[k].length;
            continue;
        }
        sha256_start(package);
        const InspectOutcome read = for_each_piece(lane, k, buffers, [&](const Piece& piece) {
            if (file_of_packages) {
                sha256_add(file, piece.stored, piece.length);
            }
            if (set) {
                sha256_add(package_set, piece.plain, piece.length);
            }
            if (own) {
                sha256_add(package, piece.plain, piece.length);
            }
        });
        if (!read.ok() || lane.stopped->load(std::memory_order_relaxed)) {
            return read;  // when stopped, the image lane's fault is the one told
        }
        position += model.packages[k].length;
        if (k == 0 && set && choice.packages) {
            Sha256 prefix = package_set;
            digests.packages[0] = sha256_finish(prefix);
        } else if (own) {
            digests.packages[k] = sha256_finish(package);
        }
    }
    if (choice.file && file_from_set) {
        file = package_set;
    }
    if (!choice.file && !choice.members) {
        if (choice.package_set && model.packages_complete && !model.packages.empty()) {
            digests.package_set = sha256_finish(package_set);
        }
        return outcome_ok();
    }

    // A member that --extract does not write (one over the size bound is
    // never read as a member) has no digest.
    struct MemberRange {
        uint64_t begin = 0;
        uint64_t end = 0;
        bool inside = false;  // the whole range lies in the file
        Sha256 digest;
    };
    std::vector<MemberRange> members(model.trailer.members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const CpioMember& member = model.trailer.members[i];
        MemberRange& range = members[i];
        range.begin = member.data_offset;
        range.end = member.data_offset + member.fields[kNewcFilesize];
        range.inside = choice.members && range.begin >= position && range.end <= source.size &&
                       member_is_extracted(model.trailer, i);
        sha256_start(range.digest);
    }
    uint8_t* buffer = buffers.stored.get();
    while (position < source.size) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(kPiece, source.size - position));
        if (source_read(source, position, buffer, length) != 0) {
            return source_fault(source, machine_fault("cannot read the file"));
        }
        if (choice.file) {
            sha256_add(file, buffer, length);
        }
        const uint64_t piece_end = position + length;
        for (MemberRange& range : members) {
            const uint64_t from = std::max(range.begin, position);
            const uint64_t to = std::min(range.end, piece_end);
            if (range.inside && from < to) {
                sha256_add(range.digest, buffer + (from - position), to - from);
            }
        }
        position = piece_end;
    }
    if (choice.file) {
        digests.file = sha256_finish(file);
    }
    if (choice.package_set && model.packages_complete && !model.packages.empty()) {
        digests.package_set = sha256_finish(package_set);
    }
    if (choice.members) {
        for (MemberRange& range : members) {
            digests.members.push_back(range.inside ? sha256_finish(range.digest) : std::string());
        }
    }
    return outcome_ok();
}

// What the image lane does with one image of a package: its data range in the
// package, whether its bytes go into the weights, and how its own digest is
// found (none, a pass of its own, or the weights' running digest when it is
// their first range), and that digest while it is worked out.
struct ImageWork {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool chunk = false;
    bool own_digest = false;
    bool weights_prefix = false;
    Sha256 digest;
};

InspectOutcome run_image_lane(Lane& lane) {
    const TsbModel& model = *lane.model;
    const DigestChoice& choice = *lane.choice;
    TsbDigests& digests = *lane.digests;
    PieceBuffers buffers;
    if (InspectOutcome allocated = allocate_pieces(buffers); !allocated.ok()) {
        return allocated;
    }
    const bool images_wanted = choice.images || choice.weights;
    Sha256 weights;
    Sha256 package;
    sha256_start(weights);
    std::vector<ImageWork> work;
    for (size_t k = 0; k < model.packages.size(); ++k) {
        const PackageRecord& package_record = model.packages[k];
        const bool own = lane.packages[k];
        if (!own && (package_record.images.empty() || !images_wanted)) {
            continue;
        }
        sha256_start(package);
        work.assign(package_record.images.size(), ImageWork{});
        for (size_t i = 0; i < work.size(); ++i) {
            const ImageRecord& image = package_record.images[i];
            ImageWork& item = work[i];
            item.begin = image.position + kImageHeaderSize;
            item.end = item.begin + image.data_length();
            item.chunk = image.chunk_index >= 0;
            // Only an image whose image_size leads to the next record is
            // written (a chunk's digest is that of its part of weights.bin).
            const bool intact = image_intact(image);
            // The first chunk's digest is the weights' running digest once
            // its last byte is in (an empty one never gets a piece).
            item.weights_prefix = choice.images && choice.weights && intact &&
                                  image.chunk_index == 0 && item.end > item.begin;
            item.own_digest = choice.images && intact && !item.weights_prefix;
            sha256_start(item.digest);
        }
        // The images follow each other in the package, so their parts of each
        // piece are taken in the order of the weights.
        const InspectOutcome read = for_each_piece(lane, k, buffers, [&](const Piece& piece) {
            if (own) {
                sha256_add(package, piece.plain, piece.length);
            }
            const uint64_t piece_end = piece.begin + piece.length;
            for (size_t i = 0; i < work.size(); ++i) {
                ImageWork& item = work[i];
                const uint64_t from = std::max(item.begin, piece.begin);
                const uint64_t to = std::min(item.end, piece_end);
                if (from >= to) {
                    continue;
                }
                const uint8_t* data = piece.plain + (from - piece.begin);
                if (item.chunk && choice.weights) {
                    sha256_add(weights, data, to - from);
                }
                if (item.own_digest) {
                    sha256_add(item.digest, data, to - from);
                }
                if (item.weights_prefix && to == item.end) {
                    Sha256 prefix = weights;
                    digests.images[k][i] = sha256_finish(prefix);
                }
            }
        });
        if (!read.ok() || lane.stopped->load(std::memory_order_relaxed)) {
            return read;  // when stopped, the stored lane's fault is the one told
        }
        if (own) {
            digests.packages[k] = sha256_finish(package);
        }
        for (size_t i = 0; i < work.size(); ++i) {
            if (work[i].own_digest) {
                digests.images[k][i] = sha256_finish(work[i].digest);
            }
        }
    }
    // As --extract, which writes weights.bin only of chunks that all lie
    // where their image_size puts them, in packages that were all read.
    if (choice.weights && weights_whole(model)) {
        digests.weights = sha256_finish(weights);
    }
    return outcome_ok();
}

void* run_image_lane_thread(void* lane) {
    Lane& image_lane = *static_cast<Lane*>(lane);
    image_lane.outcome = run_image_lane(image_lane);
    if (!image_lane.outcome.ok()) {
        image_lane.stopped->store(true);
    }
    return nullptr;
}

}  // namespace

InspectOutcome digest_tsb(const ByteSource& source, const TsbModel& model, TsbDigests& digests,
                          CallerPinning pinning, const DigestChoice& choice) {
    digests = TsbDigests{};
    const size_t count = model.packages.size();
    uint64_t position = 0;
    for (const PackageRecord& package : model.packages) {
        if (package.offset != position) {
            return source_fault(source, machine_fault("the packages do not follow each other"));
        }
        position += package.length;
    }
    // Every digest has its place before the lanes start, so that each lane
    // writes only its own.
    digests.packages.resize(count);
    digests.images.resize(count);
    for (size_t k = 0; k < count; ++k) {
        digests.images[k].resize(model.packages[k].images.size());
    }

    std::atomic<bool> stopped{false};
    Lane stored;
    Lane images;
    for (Lane* lane : {&stored, &images}) {
        lane->model = &model;
        lane->choice = &choice;
        lane->digests = &digests;
        lane->source = source;
        lane->packages.assign(count, false);
        lane->stopped = &stopped;
    }
    const bool set = digests_set(model, choice);
    stored.load =
        (choice.file && !file_begins_with_set(model) ? source.size : 0) + (set ? position : 0);
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            // A chunk goes into the weights, and each image has a digest of
            // its own but the first chunk when the weights are digested too.
            const uint64_t passes =
                (choice.weights && image.chunk_index >= 0 ? 1 : 0) +
                (choice.images && !(choice.weights && image.chunk_index == 0) ? 1 : 0);
            images.load += image.data_length() * passes;
        }
    }
    // The first package's digest is the set's running digest when the set
    // is digested; each other one goes to the lane with less to do. The image
    // lane runs on a thread of its own when that pays and one can be
    // started; otherwise after the stored lane, on this one, and then the
    // stored lane takes every package.
    const size_t first_own = set ? 1 : 0;
    const auto share_out = [&](bool two_lanes) {
        for (size_t k = first_own; choice.packages && k < count; ++k) {
            Lane& lighter = !two_lanes || stored.load <= images.load ? stored : images;
            lighter.packages[k] = true;
            lighter.load += model.packages[k].length;
        }
    };
    const uint64_t stored_before = stored.load;
    const uint64_t images_before = images.load;
    share_out(true);
    const bool share = choice.helper_thread && images.load >= kThreadWorthBytes;
    if (!share) {
        stored.load = stored_before;
        images.load = images_before;
        images.packages.assign(count, false);
        stored.packages.assign(count, false);
        share_out(false);
    }
    LanePlacement placement;  // gives a pinned caller its processors back on return
    if (share) {
        place_caller(placement, pinning);
    }
    pthread_t thread{};
    const bool threaded =
        share && start_placed_thread(placement, thread, run_image_lane_thread, &images);
    stored.outcome = run_stored_lane(stored);
    if (threaded) {
        if (!stored.outcome.ok()) {
            stopped.store(true);
        }
        pthread_join(thread, nullptr);
    } else if (stored.outcome.ok()) {
        images.outcome = run_image_lane(images);
    }
    // The stored lane reads the packages first, as the file runs.
    for (const Lane* lane : {&stored, &images}) {
        if (!lane->outcome.ok()) {
            source.read_errno = lane->source.read_errno;
            source.ended_early = lane->source.ended_early;
            return lane->outcome;
        }
    }
    return outcome_ok();
}
