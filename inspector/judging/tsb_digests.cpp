#include "tsb_digests.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "large_buffer.h"
#include "sha256.h"
#include "trailer_members.h"
#include "word_reversal.h"

namespace {

// Piece in which the bytes after the packages are read.
constexpr size_t kTailPiece = 65536;
// Below this much work for the second lane a thread of its own does not pay.
constexpr uint64_t kThreadWorthBytes = 1 << 20;

// A member's data range in the file, and its digest while it is worked out.
struct MemberRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    bool inside = false;  // the whole range lies in the file
    Sha256 digest;
};

InspectOutcome add(Sha256& digest, const uint8_t* data, uint64_t length) {
    return sha256_add(digest, data, static_cast<size_t>(length));
}

// SHA-256 cannot be put together from the digests of parts, so each digest
// costs a pass over its own bytes, except one of a prefix of another range,
// which is a copy of that range's running digest: package 1 of the set,
// chunk 0 of the weights, and a plain package file up to the end of its
// packages. The rest is shared out between two lanes that run on two cores:
//   the stored lane: reads the file; the file as stored, with the trailer and
//                    its members, and the package set (and with it package 1);
//   the image lane:  every image and the weights (and with them chunk 0).
// The digest of each later package goes to the lane with less to do. When the
// image lane cannot have a thread of its own, it runs after the stored lane
// and reads the packages for itself.

// The packages, in plain byte order, that the stored lane hands to the image
// lane on its thread, two at most at a time, so that each is read once.
struct Handover {
    std::mutex lock;
    std::condition_variable changed;
    size_t published = 0;  // packages put into their slot
    size_t released = 0;   // packages the image lane is done with
    bool stopped = false;  // a lane failed: the other waits no more
};

struct Lane {
    const TsbModel* model = nullptr;
    TsbDigests* digests = nullptr;  // each lane fills fields of its own
    ByteSource source;              // the lane's own copy: read_errno is the lane's
    std::vector<bool> packages;     // later packages whose digest this lane takes
    uint64_t load = 0;              // bytes to digest, for sharing out
    // Two package slots of slot_size bytes each; package k goes into slot
    // k % 2 when the lanes run at once, else into slot 0.
    uint8_t* slots = nullptr;
    size_t slot_size = 0;
    Handover* handover = nullptr;  // when the lanes run at once
    InspectOutcome outcome;
};

void stop(Handover* handover) {
    if (handover != nullptr) {
        const std::lock_guard<std::mutex> held(handover->lock);
        handover->stopped = true;
        handover->changed.notify_all();
    }
}

uint8_t* slot_of(const Lane& lane, size_t k) {
    return lane.slots + (lane.handover != nullptr ? k % 2 : 0) * lane.slot_size;
}

// Reads package number k of the model into its slot, as the file stores it.
InspectOutcome read_package(const Lane& lane, size_t k) {
    const PackageRecord& package = lane.model->packages[k];
    if (source_read(lane.source, package.offset, slot_of(lane, k), package.length) != 0) {
        return source_fault(lane.source, machine_fault("cannot read a package"));
    }
    return outcome_ok();
}

// Puts package number k, read into its slot, into plain byte order.
void to_plain_order(const Lane& lane, size_t k) {
    const PackageRecord& package = lane.model->packages[k];
    if (package.words_reversed) {
        reverse_words(slot_of(lane, k), slot_of(lane, k), package.length);
    }
}

// Sets hex to the digest of what running has taken so far.
InspectOutcome digest_so_far(const Sha256& running, std::string& hex) {
    Sha256 copy;
    InspectOutcome fault;
    if (failed(sha256_copy(copy, running), fault) || failed(sha256_finish(copy, hex), fault)) {
        return fault;
    }
    return outcome_ok();
}

InspectOutcome run_stored_lane(Lane& lane) {
    const TsbModel& model = *lane.model;
    TsbDigests& digests = *lane.digests;
    const ByteSource& source = lane.source;
    InspectOutcome fault;
    Sha256 file;
    Sha256 package_set;
    if (failed(sha256_start(file), fault) || failed(sha256_start(package_set), fault)) {
        return fault;
    }
    // Packages stored as they are make the file's first bytes the set's.
    const bool file_from_set =
        std::none_of(model.packages.begin(), model.packages.end(),
                     [](const PackageRecord& p) { return p.words_reversed; });
    Handover* handover = lane.handover;
    uint64_t position = 0;  // of the file, digested up to here
    for (size_t k = 0; k < model.packages.size(); ++k) {
        const PackageRecord& package = model.packages[k];
        if (handover != nullptr) {
            // The slot is free once the image lane is done with the package
            // two before this one.
            std::unique_lock<std::mutex> held(handover->lock);
            handover->changed.wait(
                held, [&] { return handover->stopped || handover->released + 1 >= k; });
            if (handover->stopped) {
                return outcome_ok();  // the image lane's fault is the one told
            }
        }
        const uint8_t* bytes = slot_of(lane, k);
        if (failed(read_package(lane, k), fault) ||
            (!file_from_set && failed(add(file, bytes, package.length), fault))) {
            return source_fault(source, fault);
        }
        position += package.length;
        to_plain_order(lane, k);
        if (handover != nullptr) {
            const std::lock_guard<std::mutex> held(handover->lock);
            handover->published = k + 1;
            handover->changed.notify_all();
        }
        if (failed(add(package_set, bytes, package.length), fault) ||
            (k == 0 && failed(digest_so_far(package_set, digests.packages[0]), fault)) ||
            (k > 0 && lane.packages[k] &&
             failed(sha256_of(bytes, package.length, digests.packages[k]), fault))) {
            return source_fault(source, fault);
        }
    }
    if (file_from_set && failed(sha256_copy(file, package_set), fault)) {
        return fault;
    }

    // A member that --extract does not write (one over the size bound is
    // never read as a member) has no digest.
    std::vector<std::unique_ptr<MemberRange>> members;
    for (size_t i = 0; i < model.trailer.members.size(); ++i) {
        const CpioMember& member = model.trailer.members[i];
        auto range = std::make_unique<MemberRange>();
        range->begin = member.data_offset;
        range->end = member.data_offset + member.fields[kNewcFilesize];
        range->inside = range->begin >= position && range->end <= source.size &&
                        member_is_extracted(model.trailer, i);
        if (range->inside && failed(sha256_start(range->digest), fault)) {
            return fault;
        }
        members.push_back(std::move(range));
    }
    std::vector<uint8_t> buffer(kTailPiece);
    while (position < source.size) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(kTailPiece, source.size - position));
        if (source_read(source, position, buffer.data(), length) != 0) {
            return source_fault(source, machine_fault("cannot read the file"));
        }
        if (failed(add(file, buffer.data(), length), fault)) {
            return fault;
        }
        const uint64_t piece_end = position + length;
        for (const auto& range : members) {
            const uint64_t from = std::max(range->begin, position);
            const uint64_t to = std::min(range->end, piece_end);
            if (range->inside && from < to &&
                failed(add(range->digest, buffer.data() + (from - position), to - from), fault)) {
                return fault;
            }
        }
        position = piece_end;
    }
    if (failed(sha256_finish(file, digests.file), fault) ||
        (model.packages_complete && !model.packages.empty() &&
         failed(sha256_finish(package_set, digests.package_set), fault))) {
        return fault;
    }
    for (const auto& range : members) {
        std::string hex;
        if (range->inside && failed(sha256_finish(range->digest, hex), fault)) {
            return fault;
        }
        digests.members.push_back(hex);
    }
    return outcome_ok();
}

InspectOutcome run_image_lane(Lane& lane) {
    const TsbModel& model = *lane.model;
    TsbDigests& digests = *lane.digests;
    const ByteSource& source = lane.source;
    InspectOutcome fault;
    Sha256 weights;
    if (failed(sha256_start(weights), fault)) {
        return fault;
    }
    bool any_chunk = false;
    // As --extract, which writes weights.bin only of chunks that all lie
    // where their image_size puts them, in packages that were all read.
    bool chunks_intact = model.packages_complete;
    Handover* handover = lane.handover;
    for (size_t k = 0; k < model.packages.size(); ++k) {
        const PackageRecord& package = model.packages[k];
        if (handover != nullptr) {
            std::unique_lock<std::mutex> held(handover->lock);
            if (k > 0) {
                handover->released = k;
                handover->changed.notify_all();
            }
            handover->changed.wait(held,
                                   [&] { return handover->stopped || handover->published > k; });
            if (handover->stopped) {
                return outcome_ok();  // the stored lane's fault is the one told
            }
        } else if (lane.packages[k] || !package.images.empty()) {
            if (failed(read_package(lane, k), fault)) {
                return fault;
            }
            to_plain_order(lane, k);
        }
        const uint8_t* bytes = slot_of(lane, k);
        if (lane.packages[k] &&
            failed(sha256_of(bytes, package.length, digests.packages[k]), fault)) {
            return source_fault(source, fault);
        }
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            const uint8_t* data = bytes + image.position + kImageHeaderSize;
            // Only an image whose image_size leads to the next record is
            // written (a chunk's digest is that of its part of weights.bin).
            const bool intact = image.area_size == image.fields.image_size;
            std::string& hex = digests.images[k][i];
            if (image.chunk_index >= 0) {
                any_chunk = true;
                chunks_intact = chunks_intact && intact;
                if (failed(add(weights, data, image.data_length()), fault)) {
                    return fault;
                }
                // Chunk 0 is the first range of the weights.
                if (intact && image.chunk_index == 0) {
                    if (failed(digest_so_far(weights, hex), fault)) {
                        return fault;
                    }
                    continue;
                }
            }
            if (intact && failed(sha256_of(data, image.data_length(), hex), fault)) {
                return fault;
            }
        }
    }
    if (any_chunk && chunks_intact && failed(sha256_finish(weights, digests.weights), fault)) {
        return fault;
    }
    return outcome_ok();
}

void* run_image_lane_thread(void* lane) {
    Lane& image_lane = *static_cast<Lane*>(lane);
    image_lane.outcome = run_image_lane(image_lane);
    if (!image_lane.outcome.ok()) {
        stop(image_lane.handover);
    }
    return nullptr;
}

}  // namespace

InspectOutcome digest_tsb(const ByteSource& source, const TsbModel& model, TsbDigests& digests) {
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

    // One block for the two package slots, taken in large pages.
    size_t slot_size = 0;
    for (const PackageRecord& package : model.packages) {
        slot_size = std::max<size_t>(slot_size, package.length);
    }
    HeapBytes slots;
    if (slot_size > 0) {
        slots = allocate_large(2 * slot_size);
        if (!slots) {
            return machine_fault("out of memory while reading the packages for their digests");
        }
    }
    Lane stored;
    Lane images;
    for (Lane* lane : {&stored, &images}) {
        lane->model = &model;
        lane->digests = &digests;
        lane->source = source;
        lane->packages.assign(count, false);
        lane->slots = slots.get();
        lane->slot_size = slot_size;
    }
    const bool file_from_set =
        std::none_of(model.packages.begin(), model.packages.end(),
                     [](const PackageRecord& p) { return p.words_reversed; });
    stored.load = (file_from_set ? 0 : source.size) + position;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            images.load += image.data_length() * (image.chunk_index > 0 ? 2 : 1);
        }
    }
    for (size_t k = 1; k < count; ++k) {
        Lane& lighter = stored.load <= images.load ? stored : images;
        lighter.packages[k] = true;
        lighter.load += model.packages[k].length;
    }

    // The image lane runs on a thread of its own when that pays and one can
    // be started; otherwise after the stored lane, on this one.
    Handover handover;
    pthread_t thread{};
    if (images.load >= kThreadWorthBytes) {
        stored.handover = &handover;
        images.handover = &handover;
    }
    const bool threaded = images.handover != nullptr &&
                          pthread_create(&thread, nullptr, run_image_lane_thread, &images) == 0;
    if (!threaded) {
        stored.handover = nullptr;
        images.handover = nullptr;
    }
    stored.outcome = run_stored_lane(stored);
    if (threaded) {
        if (!stored.outcome.ok()) {
            stop(&handover);
        }
        pthread_join(thread, nullptr);
    } else if (stored.outcome.ok()) {
        images.outcome = run_image_lane(images);
    }
    // The stored lane reads the packages first, as the file runs.
    for (const Lane* lane : {&stored, &images}) {
        if (!lane->outcome.ok()) {
            source.read_errno = lane->source.read_errno;
            return lane->outcome;
        }
    }
    return outcome_ok();
}
