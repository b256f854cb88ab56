/*
 * Compares two .tsb files by what they hold, and byte by byte when that shows no difference.
 * read_diff_side parses and checks a file, and gather_diff_side copies its images, weights,
 * registers and trailer members into a DiffSide. diff_sides then takes two such sides through one
 * comparer per kind of content, each appending to the same list. diff_files turns to the raw bytes
 * only when that list is empty. Throughout, a default-constructed DiffValue means that the side
 * lacks the item.
 */
#include "tsb_diff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "network_info_pair_reader.h"
#include "network_info_text.h"
#include "package_walker.h"
#include "register_record.h"
#include "register_trailer_format.h"
#include "register_view.h"
#include "run_messages.h"
#include "sha256.h"
#include "text_escape.h"
#include "trailer_members.h"
#include "tsb_check.h"
#include "tsb_reader.h"

namespace {

DiffValue number_value(uint64_t number) {
    DiffValue value;
    value.kind = DiffValue::kNumber;
    value.number = number;
    return value;
}

DiffValue text_value(const std::string& text) {
    DiffValue value;
    value.kind = DiffValue::kText;
    value.text = text;
    return value;
}

// The bytes of a NUL-padded field up to its last byte that is not NUL.
std::string field_bytes(const uint8_t* field, size_t size) {
    // Only NULs at the end go: the bytes A, 0, B, 0, 0 give three bytes, the inner 0 included. A
    // field of NULs alone gives an empty string.
    while (size > 0 && field[size - 1] == 0) {
        --size;
    }
    return std::string(reinterpret_cast<const char*>(field), size);
}

// Sets only the name and the two values; callers add the place, such as target, occurrence, key or
// index, where there is one.
Difference difference(const char* what, DiffValue a, DiffValue b) {
    Difference d;
    d.what = what;
    d.a = std::move(a);
    d.b = std::move(b);
    return d;
}

// The first byte at which two blocks differ, with its value on each side
// (absent past the end of the shorter).
Difference first_difference(const char* what, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b) {
    // std::mismatch reads as many bytes of b as the range of a has, so the range is cut to the
    // shorter length.
    const size_t common = std::min(a.size(), b.size());
    const auto mismatch =
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
    const size_t at = static_cast<size_t>(mismatch.first - a.begin());
    Difference d;
    d.what = what;
    // For 1 2 3 against 1 2, at is 2: a gets the value 3, b stays absent and the offset is 2.
    // Callers come here only with blocks that differ; equal ones would leave both values absent.
    if (at < a.size()) {
        d.a.kind = DiffValue::kNumber;
        d.a.number = a[at];
    }
    if (at < b.size()) {
        d.b.kind = DiffValue::kNumber;
        d.b.number = b[at];
    }
    d.offset = static_cast<int64_t>(at);
    return d;
}

std::string digest_of(const std::vector<uint8_t>& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

// Takes a finished digest, not the bytes, because a side keeps only the digests of its other
// trailer members.
DiffValue digest_value(const std::string& hex) {
    DiffValue value;
    value.kind = DiffValue::kDigest;
    value.text = hex;
    return value;
}

// The images of a side by target, each target's in file order.
using ImagesByTarget = std::map<uint32_t, std::vector<const DiffImage*>>;

// The map holds pointers into side.images, so the side must outlive it and its image list must not
// change meanwhile.
ImagesByTarget images_by_target(const DiffSide& side) {
    ImagesByTarget images;
    for (const DiffImage& image : side.images) {
        images[image.target_id].push_back(&image);
    }
    return images;
}

// The n-th image of a target (from 0), or null.
const DiffImage* nth_image(const ImagesByTarget& images, uint32_t target_id, size_t n) {
    const auto found = images.find(target_id);
    // An unknown target and a number past the target's last image both give null, which diff_image
    // takes as an image missing on that side.
    return found == images.end() || n >= found->second.size() ? nullptr : found->second[n];
}

size_t image_count(const ImagesByTarget& images, uint32_t target_id) {
    const auto found = images.find(target_id);
    return found == images.end() ? 0 : found->second.size();
}

void diff_image(const DiffImage* x, const DiffImage* y, std::vector<Difference>& found) {
    if (x == nullptr || y == nullptr) {
        // At least one pointer is set, because diff_images counts only up to the larger number of
        // copies. A missing image gives a single difference, with the size on the side that has
        // it.
        const DiffImage* present = x != nullptr ? x : y;
        const DiffValue size = number_value(present->data.size());
        found.push_back(difference("image", x != nullptr ? size : DiffValue{},
                                   y != nullptr ? size : DiffValue{}));
        return;
    }
    if (x->data.size() != y->data.size()) {
        found.push_back(
            difference("image.size", number_value(x->data.size()), number_value(y->data.size())));
    }
    if (x->address != y->address) {
        found.push_back(
            difference("image.address", number_value(x->address), number_value(y->address)));
    }
    if (x->version != y->version) {
        found.push_back(
            difference("image.version", text_value(x->version), text_value(y->version)));
    }
    // The digests are computed only for data that differs. Blocks of different sizes are never
    // equal, so image.size comes together with these two entries.
    if (x->data != y->data) {
        found.push_back(difference("image.sha256", digest_value(digest_of(x->data)),
                                   digest_value(digest_of(y->data))));
        found.push_back(first_difference("image.first_difference", x->data, y->data));
    }
}

// Images by ascending target; a target's second image against the other
// file's second, and so on.
void diff_images(const DiffSide& a, const DiffSide& b, std::vector<Difference>& out) {
    const ImagesByTarget images_a = images_by_target(a);
    const ImagesByTarget images_b = images_by_target(b);
    // Serves as the sorted union of both files' targets; only its keys are used. insert skips a
    // key already there, so targets 1 and 3 in one file and 3 and 7 in the other give 1, 3, 7.
    ImagesByTarget targets = images_a;
    targets.insert(images_b.begin(), images_b.end());
    for (const auto& entry : targets) {
        const uint32_t target = entry.first;
        // With target 5 twice in A and once in B, copies is 2, and the second round compares A's
        // second image with null.
        const size_t copies =
            std::max(image_count(images_a, target), image_count(images_b, target));
        for (size_t copy = 0; copy < copies; ++copy) {
            std::vector<Difference> found;
            diff_image(nth_image(images_a, target, copy), nth_image(images_b, target, copy), found);
            // diff_image knows neither target nor copy, so both are filled in here, the copy
            // counted from 1.
            for (Difference& d : found) {
                d.target = target;
                d.occurrence = static_cast<uint32_t>(copy + 1);
                out.push_back(std::move(d));
            }
        }
    }
}

std::string chunk_list(const std::vector<uint64_t>& sizes) {
    std::string text;
    for (uint64_t size : sizes) {
        // Sizes 4096 and 100 give "4096 + 100"; an empty list gives "".
        text += (text.empty() ? "" : " + ") + std::to_string(size);
    }
    return text;
}

void diff_weights(const DiffSide& a, const DiffSide& b, std::vector<Difference>& out) {
    if (!a.has_weights && !b.has_weights) {
        return;
    }
    if (!a.has_weights || !b.has_weights) {
        // Exactly one side has weights here, so its size is the one value to report and the other
        // side stays absent.
        const DiffValue size = number_value(a.has_weights ? a.weights.size() : b.weights.size());
        out.push_back(difference("weights", a.has_weights ? size : DiffValue{},
                                 b.has_weights ? size : DiffValue{}));
        return;
    }
    if (a.weights.size() != b.weights.size()) {
        out.push_back(difference("weights.size", number_value(a.weights.size()),
                                 number_value(b.weights.size())));
    }
    // Chunks are compared apart from the bytes, since the same weights may be cut differently:
    // "4096 + 4096" against "8192" is a difference here, though size and digest agree.
    if (a.chunk_sizes != b.chunk_sizes) {
        out.push_back(difference("weights.chunks", text_value(chunk_list(a.chunk_sizes)),
                                 text_value(chunk_list(b.chunk_sizes))));
    }
    if (a.weights_address != b.weights_address) {
        out.push_back(difference("weights.address", number_value(a.weights_address),
                                 number_value(b.weights_address)));
    }
    if (a.weights_version != b.weights_version) {
        out.push_back(difference("weights.version", text_value(a.weights_version),
                                 text_value(b.weights_version)));
    }
    // The entries added above stay even when the bytes are equal; equality only spares the digests
    // and the search for the first differing byte.
    if (a.weights == b.weights) {
        return;
    }
    out.push_back(difference("weights.sha256", digest_value(digest_of(a.weights)),
                             digest_value(digest_of(b.weights))));
    out.push_back(first_difference("weights.first_difference", a.weights, b.weights));
}

void diff_registers(const DiffSide& a, const DiffSide& b, std::vector<Difference>& out) {
    if (!a.has_registers || !b.has_registers) {
        // With registers on neither side there is nothing to say; with one side only, its record
        // count is the value.
        if (a.has_registers != b.has_registers) {
            const DiffValue count = number_value(
                (a.has_registers ? a.registers : b.registers).size() / kRegisterRecordSize);
            out.push_back(difference("registers", a.has_registers ? count : DiffValue{},
                                     b.has_registers ? count : DiffValue{}));
        }
        return;
    }
    // The division counts whole records, so each load below stays inside its buffer.
    const size_t count_a = a.registers.size() / kRegisterRecordSize;
    const size_t count_b = b.registers.size() / kRegisterRecordSize;
    if (count_a != count_b) {
        out.push_back(difference("registers.count", number_value(count_a), number_value(count_b)));
    }
    // Records are named as the report names them: by address and group.
    const std::vector<RegisterView> views_a = view_registers(a.registers);
    // The loop takes view i as the description of record i, so both lists must keep the order of
    // the raw records.
    const std::vector<RegisterView> views_b = view_registers(b.registers);
    // Records are paired by position, not by address. With addresses 16, 32 in A and 16, 24, 32 in
    // B, record 2 differs in its address, 32 against 24, and record 3 stands in B only.
    for (size_t i = 0; i < std::max(count_a, count_b); ++i) {
        std::vector<Difference> found;
        // Past the end of the shorter list only one side has a record, and its address is the
        // value reported.
        if (i >= count_a || i >= count_b) {
            const std::vector<uint8_t>& bytes = i < count_a ? a.registers : b.registers;
            const RegisterRecord record =
                load_register_record(bytes.data() + i * kRegisterRecordSize);
            const DiffValue addr = number_value(record.addr);
            found.push_back(difference("register", i < count_a ? addr : DiffValue{},
                                       i < count_b ? addr : DiffValue{}));
        } else {
            const RegisterRecord x =
                load_register_record(a.registers.data() + i * kRegisterRecordSize);
            const RegisterRecord y =
                load_register_record(b.registers.data() + i * kRegisterRecordSize);
            if (x.addr != y.addr) {
                found.push_back(
                    difference("register.addr", number_value(x.addr), number_value(y.addr)));
            }
            if (x.size != y.size) {
                found.push_back(
                    difference("register.size", number_value(x.size), number_value(y.size)));
            }
            if (x.val != y.val) {
                found.push_back(
                    difference("register.val", number_value(x.val), number_value(y.val)));
            }
        }
        // A's view names the record whenever A has it, so after a difference in address d.addr
        // holds the one from A.
        const RegisterView& view = i < count_a ? views_a[i] : views_b[i];
        for (Difference& d : found) {
            // The index counts from 1, while i counts from 0.
            d.index = static_cast<int64_t>(i + 1);
            d.addr = view.addr;
            d.group = view.group == "?" ? "" : view.group;
            out.push_back(std::move(d));
        }
    }
}

// A pair of a network_info.txt, its key numbered by its occurrence: a key may
// stand once per network.
struct NetworkPair {
    std::string key;
    uint32_t occurrence = 0;
    std::string value;
};

void drop_loader_line(void*, MessageStream, const char*, size_t) {}

// Reads the pairs of a network_info.txt as the loader does. Returns 0, or -1
// when a key or value is longer than the loader takes.
int read_pairs(const std::vector<uint8_t>& text, std::vector<NetworkPair>& pairs) {
    // The cursor points into text without copying it, so text must stay unchanged while pairs are
    // read.
    NetworkInfoCursor cursor{reinterpret_cast<const char*>(text.data()), text.size()};
    NetworkInfoPair pair;
    std::map<std::string, uint32_t> seen;
    // The reader's complaint about an overlong token is the loader's line;
    // the comparison names the file's digests instead.
    const RunMessageScope quiet({drop_loader_line, nullptr});
    int got = 0;
    while ((got = read_network_info_pair(&cursor, &pair)) == 1) {
        const std::string key = pair.key;
        // ++ on a new map entry starts from 0, so a key's first appearance gets occurrence 1 and
        // its second 2. The strings are copies, as pair is filled anew by each read.
        pairs.push_back({key, ++seen[key], pair.value});
    }
    // The reader gives 1 for each pair and a negative number on failure; another value ends the
    // loop as a normal end. After a failure, pairs still holds what was read before it.
    return got < 0 ? -1 : 0;
}

// Where each (key, occurrence) stands in a list of pairs; a map keeps a large
// file from taking quadratic time.
using PairIndex = std::map<std::pair<std::string, uint32_t>, size_t>;

PairIndex index_pairs(const std::vector<NetworkPair>& pairs) {
    PairIndex index;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // read_pairs numbers repeated keys, so no two pairs share a key and occurrence, and
        // emplace leaves none out.
        index.emplace(std::make_pair(pairs[i].key, pairs[i].occurrence), i);
    }
    return index;
}

const NetworkPair* find_pair(const std::vector<NetworkPair>& pairs, const PairIndex& index,
                             const NetworkPair& like) {
    // The index holds positions, so it must have been built from this same list, unchanged since.
    // The pointer returned leads into that list.
    const auto found = index.find(std::make_pair(like.key, like.occurrence));
    return found == index.end() ? nullptr : &pairs[found->second];
}

void diff_network_info(const DiffSide& a, const DiffSide& b, std::vector<Difference>& out) {
    if (!a.has_network_info || !b.has_network_info) {
        if (a.has_network_info != b.has_network_info) {
            const DiffValue size =
                number_value((a.has_network_info ? a.network_info : b.network_info).size());
            out.push_back(difference("network_info", a.has_network_info ? size : DiffValue{},
                                     b.has_network_info ? size : DiffValue{}));
        }
        return;
    }
    // Equal bytes need no parsing, and past this point the texts are known to differ, which the
    // last step of this function relies on.
    if (a.network_info == b.network_info) {
        return;
    }
    std::vector<NetworkPair> pairs_a;
    std::vector<NetworkPair> pairs_b;
    // If either text cannot be split into pairs, comparing keys would mislead, so only the digests
    // of the two whole texts are reported.
    if (read_pairs(a.network_info, pairs_a) != 0 || read_pairs(b.network_info, pairs_b) != 0) {
        out.push_back(difference("network_info.sha256", digest_value(digest_of(a.network_info)),
                                 digest_value(digest_of(b.network_info))));
        return;
    }
    // The list already holds differences of other kinds, so its length is noted to tell later
    // whether a key added one.
    const size_t before = out.size();
    const PairIndex index_a = index_pairs(pairs_a);
    const PairIndex index_b = index_pairs(pairs_b);
    // Keys in the order of A, then those that only B has, in its order.
    for (const NetworkPair& x : pairs_a) {
        // A key that stands twice in A and once in B finds no partner for its second occurrence,
        // and B's value is then absent.
        const NetworkPair* y = find_pair(pairs_b, index_b, x);
        if (y == nullptr || y->value != x.value) {
            Difference d = difference("network_info.key", text_value(x.value),
                                      y != nullptr ? text_value(y->value) : DiffValue{});
            d.key = x.key;
            d.occurrence = x.occurrence;
            out.push_back(std::move(d));
        }
    }
    // Differing values were reported in the loop above, so this one looks only for pairs that A
    // lacks.
    for (const NetworkPair& y : pairs_b) {
        if (find_pair(pairs_a, index_a, y) == nullptr) {
            Difference d = difference("network_info.key", DiffValue{}, text_value(y.value));
            d.key = y.key;
            d.occurrence = y.occurrence;
            out.push_back(std::move(d));
        }
    }
    // Two texts whose keys merely stand in another order also come here, because pairs are matched
    // by key and occurrence, not by place.
    if (out.size() == before) {
        // The same pairs in a different text.
        out.push_back(difference("network_info.text", digest_value(digest_of(a.network_info)),
                                 digest_value(digest_of(b.network_info))));
    }
}

void diff_other_members(const DiffSide& a, const DiffSide& b, std::vector<Difference>& out) {
    // Names are gathered once each, A's first and then those only B has, so the order of the
    // differences follows the files.
    std::vector<std::string> names;
    for (const DiffSide* side : {&a, &b}) {
        for (const auto& member : side->other_members) {
            if (std::find(names.begin(), names.end(), member.first) == names.end()) {
                names.push_back(member.first);
            }
        }
    }
    auto digest_in = [](const DiffSide& side, const std::string& name) {
        for (const auto& member : side.other_members) {
            if (member.first == name) {
                return digest_value(member.second);
            }
        }
        return DiffValue{};
    };
    for (const std::string& name : names) {
        const DiffValue x = digest_in(a, name);
        const DiffValue y = digest_in(b, name);
        // The kind is compared as well as the text, to tell a member missing on one side from one
        // with a digest.
        if (x.kind != y.kind || x.text != y.text) {
            Difference d = difference("trailer_member.sha256", x, y);
            d.key = name;
            out.push_back(std::move(d));
        }
    }
}

}  // namespace

// Fills side from a parsed model, reading packages and trailer members from source. A failed read
// or an oversized member ends it at once, with side filled only up to that point, so side counts
// only when the outcome is ok. It appends to the lists of side, which should therefore start
// empty.
InspectOutcome gather_diff_side(const ByteSource& source, const TsbModel& model, DiffSide& side) {
    // Without a package there is nothing to compare, and the first problem the parser noted serves
    // as the reason.
    if (model.packages.empty()) {
        return input_fault(model.problems.empty() ? "no package can be read"
                                                  : model.problems.front().message);
    }
    std::vector<uint8_t> buffer;
    for (const PackageRecord& package : model.packages) {
        // One buffer serves the packages in turn, so whatever is kept from a package is copied out
        // before the next read.
        if (InspectOutcome read = read_plain_package(source, package, buffer); !read.ok()) {
            return read;
        }
        if (package.has_info) {
            // If several packages carry the info, the last one's packet version stays.
            side.has_info = true;
            side.packet_version =
                field_bytes(package.info_fields.packet_version, kVersionFieldSize);
        }
        for (const ImageRecord& image : package.images) {
            // Widened to 64 bits before the addition, so that a large position cannot wrap around.
            const uint64_t start = uint64_t{image.position} + kImageHeaderSize;
            // A damaged header may claim more data than the package holds, so the length is cut to
            // the buffer. With 1000 bytes and a start of 900, a claimed 300 becomes 100; with a
            // start of 1200 the length is 0 and data points at the buffer's end.
            const uint64_t length = std::min<uint64_t>(
                image.data_length(), start < buffer.size() ? buffer.size() - start : 0);
            const uint8_t* data = buffer.data() + std::min<uint64_t>(start, buffer.size());
            const std::string version = field_bytes(image.fields.version_str, kVersionFieldSize);
            // A chunk index of 0 or more marks a piece of the weights; a negative one marks an
            // ordinary image. The first piece gives the address and version for the whole, and the
            // pieces are joined in file order.
            if (image.chunk_index >= 0) {
                if (!side.has_weights) {
                    side.has_weights = true;
                    side.weights_address = image.fields.target_addr;
                    side.weights_version = version;
                }
                // The length after the cut is recorded, so the chunk sizes add up to the size of
                // the joined weights.
                side.chunk_sizes.push_back(length);
                side.weights.insert(side.weights.end(), data, data + length);
            } else {
                side.images.push_back({image.fields.target_id, image.fields.target_addr, version,
                                       std::vector<uint8_t>(data, data + length)});
            }
        }
    }
    const TrailerRecord& trailer = model.trailer;
    side.has_registers = trailer.registers_found;
    side.registers = trailer.registers;
    for (const CpioMember& member : trailer.members) {
        // The registers were already taken from the trailer record above; listing this member
        // again would report one difference twice.
        if (member.name == kRegistersMemberName) {
            continue;
        }
        // Checked before the read, so that a huge size in a header does not lead to loading that
        // much.
        if (member.fields[kNewcFilesize] > kNetworkInfoMaxSize) {
            return input_fault("the trailer member \"" + escape_text(member.name) +
                               "\" is too large to compare");
        }
        MemberBytes bytes;
        if (InspectOutcome read = read_member_data(source, member, bytes); !read.ok()) {
            return read;
        }
        std::vector<uint8_t> data(bytes.get(), bytes.get() + member.fields[kNewcFilesize]);
        // Only the first member of this name is kept in full for comparing keys; a further one is
        // kept as a digest like the other members.
        if (member.name == kNetworkInfoMemberName && !side.has_network_info) {
            side.has_network_info = true;
            side.network_info = std::move(data);
        } else {
            side.other_members.emplace_back(member.name, digest_of(data));
        }
    }
    return outcome_ok();
}

std::vector<Difference> diff_sides(const DiffSide& a, const DiffSide& b) {
    std::vector<Difference> out;
    // has_info is compared too, since a side without the info and one with an empty version both
    // hold "".
    if (a.has_info != b.has_info || a.packet_version != b.packet_version) {
        out.push_back(difference("packet_version",
                                 a.has_info ? text_value(a.packet_version) : DiffValue{},
                                 b.has_info ? text_value(b.packet_version) : DiffValue{}));
    }
    diff_images(a, b, out);
    diff_weights(a, b, out);
    diff_registers(a, b, out);
    diff_network_info(a, b, out);
    // A text that differs but leads to the same records: said once.
    if (a.has_network_info && b.has_network_info && a.network_info != b.network_info &&
        a.has_registers && b.has_registers && a.registers == b.registers) {
        // Not a difference in itself: the same count stands on both sides as a remark.
        // diff_network_info has already added an entry for these texts, so the remark alone cannot
        // make the list non-empty.
        const DiffValue count = number_value(a.registers.size() / kRegisterRecordSize);
        out.push_back(difference("network_info.same_registers", count, count));
    }
    diff_other_members(a, b, out);
    return out;
}

// Sets offset to the first differing position, or to -1 when the files are equal. On a read error
// offset is left as it was and only the outcome counts.
InspectOutcome first_differing_offset(const ByteSource& a, const ByteSource& b, int64_t& offset) {
    constexpr size_t kPiece = 65536;
    std::vector<uint8_t> x(kPiece);
    std::vector<uint8_t> y(kPiece);
    const uint64_t common = std::min(a.size, b.size);
    for (uint64_t done = 0; done < common;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, common - done));
        if (source_read(a, done, x.data(), n) != 0 || source_read(b, done, y.data(), n) != 0) {
            // b is read only after a succeeded, so an error number in a names a as the one that
            // failed. EIO stands in when the failed read left no number.
            const ByteSource& failed = a.read_errno != 0 ? a : b;
            return machine_fault(std::string("cannot read the file: ") +
                                 std::strerror(failed.read_errno != 0 ? failed.read_errno : EIO));
        }
        const auto at =
            std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin());
        if (at.first != x.begin() + static_cast<std::ptrdiff_t>(n)) {
            // The position within the piece is added to the bytes already compared: index 5 of the
            // second piece is offset 65536 + 5 = 65541.
            offset = static_cast<int64_t>(done + static_cast<uint64_t>(at.first - x.begin()));
            return outcome_ok();
        }
        done += n;
    }
    // With no difference in the common part, a longer file first differs where the shorter one
    // ends: sizes 100 and 120 give 100.
    offset = a.size == b.size ? -1 : static_cast<int64_t>(common);
    return outcome_ok();
}

// The two numbers are the file sizes, not the bytes at the offset as in first_difference, and they
// may be equal.
Difference byte_difference(int64_t offset, const ByteSource& a, const ByteSource& b) {
    Difference d;
    d.what = "file";
    d.offset = offset;
    d.a.kind = d.b.kind = DiffValue::kNumber;
    d.a.number = a.size;
    d.b.number = b.size;
    return d;
}

InspectOutcome diff_files(const DiffSide& a, const DiffSide& b, const ByteSource& source_a,
                          const ByteSource& source_b, std::vector<Difference>& differences) {
    // Replaces whatever the caller's list held, so the emptiness test below speaks of these two
    // files only.
    differences = diff_sides(a, b);
    if (!differences.empty()) {
        return outcome_ok();
    }
    // Nothing compared differs; anything else in the bytes still makes the
    // files different.
    int64_t offset = -1;
    InspectOutcome compared = first_differing_offset(source_a, source_b, offset);
    if (!compared.ok()) {
        return compared;
    }
    if (offset >= 0) {
        differences.push_back(byte_difference(offset, source_a, source_b));
    }
    return outcome_ok();
}

// For callers that need neither the model nor the check's result: both live only for this call,
// and side keeps its own copies of what it needs.
InspectOutcome read_diff_side(const ByteSource& source, DiffSide& side, SideDamage& damage) {
    TsbModel model;
    CheckResult check;
    return read_diff_side(source, model, check, side, damage);
}

InspectOutcome read_diff_side(const ByteSource& source, TsbModel& model, CheckResult& check,
                              DiffSide& side, SideDamage& damage) {
    // What --check would report comes first; the rest is compared as far as
    // it can be read.
    InspectOutcome fault;
    // The order matters: check_tsb works on the model read_tsb fills, and || skips it when the
    // reading failed. Either failure leaves its outcome in fault.
    if (failed(read_tsb(source, model), fault) || failed(check_tsb(source, model, check), fault)) {
        return fault;
    }
    // Problems found by the check do not stop the comparison: the side is marked damaged with the
    // first of them, and gathering goes on. It may still end in a fault of its own, for instance
    // when no package can be read.
    if (!check.problems.empty()) {
        damage.damaged = true;
        damage.first = check.problems.front();
    }
    return gather_diff_side(source, model, side);
}
