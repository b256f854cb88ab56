#include "tsb_digests.h"

#include <algorithm>
#include <memory>

#include "package_walker.h"
#include "sha256.h"
#include "trailer_members.h"

namespace {

// Piece in which the bytes after the packages are read.
constexpr size_t kTailPiece = 65536;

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

}  // namespace

InspectOutcome digest_tsb(const ByteSource& source, const TsbModel& model, TsbDigests& digests) {
    // A read that failed is the reason of a fault, whatever step noticed it.
    InspectOutcome fault;
    Sha256 file;
    Sha256 package_set;
    Sha256 weights;
    bool any_chunk = false;
    // As --extract, which writes weights.bin only of chunks that all lie
    // where their image_size puts them, in packages that were all read.
    bool chunks_intact = model.packages_complete;
    for (Sha256* digest : {&file, &package_set, &weights}) {
        if (failed(sha256_start(*digest), fault)) {
            return source_fault(source, fault);
        }
    }
    digests = TsbDigests{};
    // The packages as the file stores them go into the file's digest; every
    // other digest is taken from their plain byte order, the bytes that
    // --extract writes, whatever the input kind.
    std::vector<uint8_t> buffer;
    uint64_t position = 0;  // of the file, digested up to here
    for (const PackageRecord& package : model.packages) {
        if (package.offset != position) {
            return source_fault(source, machine_fault("the packages do not follow each other"));
        }
        buffer.resize(package.length);
        if (source_read(source, package.offset, buffer.data(), buffer.size()) != 0) {
            return source_fault(source, machine_fault("cannot read a package"));
        }
        if (failed(add(file, buffer.data(), buffer.size()), fault)) {
            return source_fault(source, fault);
        }
        position += package.length;
        package_to_plain_order(package, buffer);
        if (failed(add(package_set, buffer.data(), buffer.size()), fault)) {
            return source_fault(source, fault);
        }
        digests.packages.emplace_back();
        if (failed(sha256_of(buffer.data(), buffer.size(), digests.packages.back()), fault)) {
            return source_fault(source, fault);
        }
        std::vector<std::string> images;
        for (const ImageRecord& image : package.images) {
            const uint8_t* data = buffer.data() + image.position + kImageHeaderSize;
            // Only an image whose image_size leads to the next record is
            // written (a chunk's digest is that of its part of weights.bin).
            const bool intact = image.area_size == image.fields.image_size;
            images.emplace_back();
            if (intact && failed(sha256_of(data, image.data_length(), images.back()), fault)) {
                return source_fault(source, fault);
            }
            if (image.chunk_index >= 0) {
                any_chunk = true;
                chunks_intact = chunks_intact && intact;
                if (failed(add(weights, data, image.data_length()), fault)) {
                    return source_fault(source, fault);
                }
            }
        }
        digests.images.push_back(images);
    }
    const bool weights_whole = any_chunk && chunks_intact;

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
            return source_fault(source, fault);
        }
        members.push_back(std::move(range));
    }
    buffer.resize(kTailPiece);
    while (position < source.size) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>(kTailPiece, source.size - position));
        if (source_read(source, position, buffer.data(), length) != 0) {
            return source_fault(source, machine_fault("cannot read the file"));
        }
        if (failed(add(file, buffer.data(), length), fault)) {
            return source_fault(source, fault);
        }
        const uint64_t piece_end = position + length;
        for (const auto& range : members) {
            const uint64_t from = std::max(range->begin, position);
            const uint64_t to = std::min(range->end, piece_end);
            if (range->inside && from < to &&
                failed(add(range->digest, buffer.data() + (from - position), to - from), fault)) {
                return source_fault(source, fault);
            }
        }
        position = piece_end;
    }
    if (failed(sha256_finish(file, digests.file), fault) ||
        (model.packages_complete && !model.packages.empty() &&
         failed(sha256_finish(package_set, digests.package_set), fault)) ||
        (weights_whole && failed(sha256_finish(weights, digests.weights), fault))) {
        return source_fault(source, fault);
    }
    for (const auto& range : members) {
        std::string hex;
        if (range->inside && failed(sha256_finish(range->digest, hex), fault)) {
            return source_fault(source, fault);
        }
        digests.members.push_back(hex);
    }
    return outcome_ok();
}
