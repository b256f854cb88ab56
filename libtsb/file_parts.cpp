/*
 * Gives out the contents of an open file: descriptions come from the model made at the open, bytes
 * are read from the input at the time of the call. A read call settles its arguments, the index
 * and the soundness of the part, then the room in the buffer, and only then reads. Asked without a
 * buffer, it thus tells the size needed. The input is checked for change again after a read, so
 * bytes of a file rewritten meanwhile are not given out as a success.
 */
#include <cstring>

#include "error_text.h"
#include "file_handle.h"
#include "package_walker.h"
#include "text_escape.h"
#include "trailer_members.h"

// What a handle's file holds, from the model the reader made: packages,
// images, weights, trailer members and register records, and their bytes.

namespace {

// The field need not end in a zero byte, so one is put after it. That byte must lie inside the 17
// of text, so the field can be at most 16 bytes long.
void copy_version(char (&text)[17], const uint8_t (&field)[kVersionFieldSize]) {
    std::memcpy(text, field, kVersionFieldSize);
    text[kVersionFieldSize] = '\0';
}

// Checks the handle as well, so callers need no require_open before it. With 3 packages, index 3
// is refused as "no package 4 (index 3)".
int require_package(const tsb_file* file, size_t package) {
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    const size_t count = file->model.packages.size();
    if (package >= count) {
        return fail(file, TSB_E_ARGUMENT,
                    "no package " + std::to_string(package + 1) + " (index " +
                        std::to_string(package) + "): the file holds " + std::to_string(count) +
                        " package" + (count == 1 ? "" : "s"));
    }
    return TSB_OK;
}

int require_image(const tsb_file* file, size_t package, size_t image) {
    // The package comes first, because its record is what the image index is then measured
    // against.
    if (const int found = require_package(file, package); found != TSB_OK) {
        return found;
    }
    const size_t count = file->model.packages[package].images.size();
    if (image >= count) {
        return fail(file, TSB_E_ARGUMENT,
                    "no image " + std::to_string(image + 1) + " (index " + std::to_string(image) +
                        ") in package " + std::to_string(package + 1) + ": it holds " +
                        std::to_string(count) + " image" + (count == 1 ? "" : "s"));
    }
    return TSB_OK;
}

// Sets *length and says whether capacity takes it. The file must still be
// the one opened, so that a size asked for is one a read can give.
int fits(tsb_file* file, uint64_t needed, size_t capacity, size_t* length) {
    // Of a part of 5000 bytes, a call with a null dst and capacity 0 gets TSB_E_SPACE with *length
    // 5000, and a second call with capacity 5000 gets the bytes. This works because *length is set
    // before the room is judged. A part of 0 bytes fits any capacity, 0 included.
    if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
        return unchanged;
    }
    *length = static_cast<size_t>(needed);
    if (capacity < needed) {
        return fail(file, TSB_E_SPACE,
                    "the buffer holds " + std::to_string(capacity) + " bytes, " +
                        std::to_string(needed) + " are needed");
    }
    return TSB_OK;
}

// Whether the data pointer and length of a read call can be used.
int require_read_arguments(const tsb_file* file, const void* dst, size_t capacity,
                           const size_t* length, const char* call) {
    // length is tested first because the callers write through it as soon as this returns TSB_OK.
    // A null dst is refused only with a capacity above 0; with 0 it is the way to ask for a size.
    if (const int given = require_pointer(file, length, call, "length"); given != TSB_OK) {
        return given;
    }
    if (dst == nullptr && capacity > 0) {
        // fail writes into the handle, so a null one gets the code alone.
        if (file != nullptr) {
            fail(file, TSB_E_ARGUMENT,
                 std::string(call) + ": dst is null but capacity is " + std::to_string(capacity),
                 EINVAL);
        }
        return TSB_E_ARGUMENT;
    }
    return TSB_OK;
}

// Reads package k in plain byte order into buffer.
int read_package(tsb_file* file, size_t k, std::vector<uint8_t>& buffer) {
    const InspectOutcome read =
        read_plain_package(file->input.source, file->model.packages[k], buffer);
    if (!read.ok()) {
        return read_failed(file, read);
    }
    // A read that succeeded may still have met bytes written since the open, so the question has
    // to come after it. Callers copy out of buffer only on TSB_OK.
    return require_unchanged(file);
}

// Reads package k as the file stores it into dst (its length bytes).
int read_stored_package(tsb_file* file, size_t k, uint8_t* dst) {
    const PackageRecord& package = file->model.packages[k];
    // Reads straight into dst, so dst may hold part of the package when this fails. The caller
    // must have found room for package.length bytes beforehand.
    if (source_read(file->input.source, package.offset, dst, package.length) != 0) {
        return read_failed(
            file, source_fault(file->input.source, machine_fault("cannot read a package")));
    }
    return require_unchanged(file);
}

// Whether package k can be read to its end: it lies whole in the file.
int require_whole_package(const tsb_file* file, size_t k) {
    const PackageRecord& package = file->model.packages[k];
    // A package at 4096 with length 4096 ends at 8192: it passes in a file of 8192 bytes and is
    // damaged in one of 8000. The model can thus hold a package whose stated length runs past the
    // file's end.
    if (package.offset + package.length > file->model.file_size) {
        return fail(file, TSB_E_DAMAGED,
                    "package " + std::to_string(k + 1) + " cannot be read to its end");
    }
    return TSB_OK;
}

// Bytes of the weights: every chunk's data.
uint64_t weights_size(const TsbModel& model, size_t& chunks, const ImageRecord*& first) {
    // Images with a chunk_index below 0 are no part of the weights and are passed over. first is
    // the chunk numbered 0, or null when there is none; of several, the last one met is kept.
    // Damaged chunks are summed too, so whether the weights are whole has to be asked of
    // weights_whole.
    uint64_t size = 0;
    chunks = 0;
    first = nullptr;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index >= 0) {
                size += image.data_length();
                ++chunks;
                if (image.chunk_index == 0) {
                    first = &image;
                }
            }
        }
    }
    return size;
}

}  // namespace

int tsb_get_summary(const tsb_file* file, tsb_summary* summary) {
    if (const int given = require_pointer(file, summary, "tsb_get_summary", "summary");
        given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    const TsbModel& model = file->model;
    *summary = tsb_summary{};
    summary->file_size = model.file_size;
    summary->plain = model.plain ? 1 : 0;
    summary->package_count = model.packages.size();
    summary->packages_complete = model.packages_complete ? 1 : 0;
    summary->packages_end = model.packages_end;
    summary->has_trailer = model.trailer.present ? 1 : 0;
    summary->trailer_offset = model.trailer.offset;
    // The version is taken from the first package alone. Without its info the text stays empty,
    // since the structure was zeroed above.
    if (!model.packages.empty() && model.packages[0].has_info) {
        copy_version(summary->packet_version, model.packages[0].info_fields.packet_version);
    }
    return TSB_OK;
}

int tsb_get_package(const tsb_file* file, size_t package, tsb_package* info) {
    if (const int given = require_pointer(file, info, "tsb_get_package", "info"); given != TSB_OK) {
        return given;
    }
    if (const int found = require_package(file, package); found != TSB_OK) {
        return found;
    }
    const PackageRecord& record = file->model.packages[package];
    *info = tsb_package{};
    // The index, offset and length tell where the package lies; the values from record.fields are
    // passed on as they were read, and nothing here measures one against the other.
    info->index = static_cast<uint32_t>(package);
    info->offset = record.offset;
    info->length = record.length;
    info->download_size = record.fields.download_size;
    info->current_num = record.fields.current_num;
    info->total_num = record.fields.total_num;
    info->flag = record.fields.hdr_flag;
    info->image_count = record.images.size();
    return TSB_OK;
}

int tsb_get_image(const tsb_file* file, size_t package, size_t image, tsb_image* info) {
    if (const int given = require_pointer(file, info, "tsb_get_image", "info"); given != TSB_OK) {
        return given;
    }
    if (const int found = require_image(file, package, image); found != TSB_OK) {
        return found;
    }
    const PackageRecord& owner = file->model.packages[package];
    const ImageRecord& record = owner.images[image];
    *info = tsb_image{};
    info->target_id = record.fields.target_id;
    info->target_addr = record.fields.target_addr;
    info->image_size = record.fields.image_size;
    copy_version(info->version, record.fields.version_str);
    // position counts from the start of the package, so the package's own offset is added to get a
    // place in the file: a package at 1000 with an image at 200 gives 1200 plus the header's size.
    // tsb_read_image leaves that offset out because its buffer begins at the package.
    info->data_offset = owner.offset + record.position + kImageHeaderSize;
    info->data_length = record.data_length();
    info->chunk_index = record.chunk_index;
    // A damaged image is still described here with whole at 0, while tsb_read_image refuses it.
    info->whole = image_intact(record) ? 1 : 0;
    return TSB_OK;
}

int tsb_read_image(tsb_file* file, size_t package, size_t image, void* dst, size_t capacity,
                   size_t* length) {
    if (const int given = require_read_arguments(file, dst, capacity, length, "tsb_read_image");
        given != TSB_OK) {
        return given;
    }
    *length = 0;
    if (const int found = require_image(file, package, image); found != TSB_OK) {
        return found;
    }
    const ImageRecord& record = file->model.packages[package].images[image];
    // Comes before the size is told or used, because the length of a damaged image cannot be
    // relied on to stay inside the package.
    if (!image_intact(record)) {
        return fail(file, TSB_E_DAMAGED,
                    "image " + std::to_string(image + 1) + " of package " +
                        std::to_string(package + 1) +
                        " is damaged: its image_size does not lead to the next record");
    }
    if (const int room = fits(file, record.data_length(), capacity, length); room != TSB_OK) {
        return room;
    }
    if (*length == 0) {
        return TSB_OK;  // dst may be null
    }
    std::vector<uint8_t> buffer;
    // The whole package is read into a buffer and the image's data then cut out of it, so dst is
    // not touched when the read fails.
    if (const int read = read_package(file, package, buffer); read != TSB_OK) {
        return read;
    }
    std::memcpy(dst, buffer.data() + record.position + kImageHeaderSize, record.data_length());
    return TSB_OK;
}

int tsb_get_weights(const tsb_file* file, tsb_weights* info) {
    if (const int given = require_pointer(file, info, "tsb_get_weights", "info"); given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    *info = tsb_weights{};
    const ImageRecord* first = nullptr;
    info->size = weights_size(file->model, info->chunk_count, first);
    // The count decides whether there are weights, not the size: chunks of 0 bytes are still
    // chunks.
    if (info->chunk_count == 0) {
        return fail(file, TSB_E_ABSENT, "the file holds no weights");
    }
    // When no chunk is numbered 0, the version stays empty and the call still succeeds.
    if (first != nullptr) {
        copy_version(info->version, first->fields.version_str);
    }
    info->whole = weights_whole(file->model) ? 1 : 0;
    return TSB_OK;
}

int tsb_read_weights(tsb_file* file, void* dst, size_t capacity, size_t* length) {
    if (const int given = require_read_arguments(file, dst, capacity, length, "tsb_read_weights");
        given != TSB_OK) {
        return given;
    }
    *length = 0;
    tsb_weights info{};
    // This also checks the handle and turns away a file without weights with TSB_E_ABSENT, so
    // neither test is repeated here.
    if (const int found = tsb_get_weights(file, &info); found != TSB_OK) {
        return found;
    }
    // tsb_get_weights describes incomplete weights all the same; only their bytes are refused,
    // since a missing chunk would move all that follows it.
    if (!info.whole) {
        return fail(file, TSB_E_DAMAGED, "the weights are damaged: a chunk is damaged or missing");
    }
    if (const int room = fits(file, info.size, capacity, length); room != TSB_OK) {
        return room;
    }
    if (*length == 0) {
        return TSB_OK;  // dst may be null
    }
    // Chunks follow each other in the packages' order.
    auto* out = static_cast<uint8_t*>(dst);
    std::vector<uint8_t> buffer;
    // Takes the same images as weights_size did, those with a chunk_index of 0 or more, so the
    // bytes written add up to the info.size that fits found room for. Chunks of 3000 and 1000
    // bytes land at 0 and 3000. If the two conditions ever differ, out can run past dst.
    for (size_t k = 0; k < file->model.packages.size(); ++k) {
        const PackageRecord& package = file->model.packages[k];
        bool read = false;
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index < 0) {
                continue;
            }
            // A package is read at its first chunk and serves the others in it; packages without a
            // chunk are not read at all. buffer is used again for the next package, so nothing may
            // point into it after that.
            if (!read) {
                if (const int status = read_package(file, k, buffer); status != TSB_OK) {
                    return status;
                }
                read = true;
            }
            if (image.data_length() > 0) {
                std::memcpy(out, buffer.data() + image.position + kImageHeaderSize,
                            image.data_length());
                out += image.data_length();
            }
        }
    }
    return TSB_OK;
}

// Counts say nothing of a handle without a file and leave its message be.
size_t tsb_member_count(const tsb_file* file) {
    // 0 stands for a null or closed handle as well as for an empty trailer, so a loop over the
    // members simply does not run.
    return file != nullptr && file->open ? file->model.trailer.members.size() : 0;
}

int tsb_get_member(const tsb_file* file, size_t member, tsb_member* info) {
    if (const int given = require_pointer(file, info, "tsb_get_member", "info"); given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    const TrailerRecord& trailer = file->model.trailer;
    if (member >= trailer.members.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    "no member " + std::to_string(member + 1) + " (index " +
                        std::to_string(member) + "): the trailer holds " +
                        std::to_string(trailer.members.size()));
    }
    const CpioMember& record = trailer.members[member];
    *info = tsb_member{};
    // The name points into the model, so it ends with the next open or with the handle.
    info->name = record.name.c_str();
    info->size = record.fields[kNewcFilesize];
    info->mode = record.fields[kNewcMode];
    info->data_offset = record.data_offset;
    // A member that cannot be extracted is still listed with its name and size; this flag is what
    // tsb_read_member goes by.
    info->readable = member_is_extracted(trailer, member) ? 1 : 0;
    return TSB_OK;
}

int tsb_read_member(tsb_file* file, size_t member, void* dst, size_t capacity, size_t* length) {
    if (const int given = require_read_arguments(file, dst, capacity, length, "tsb_read_member");
        given != TSB_OK) {
        return given;
    }
    *length = 0;
    tsb_member info{};
    // Does the open and index checks too, and gives the size and the readable flag in one go.
    if (const int found = tsb_get_member(file, member, &info); found != TSB_OK) {
        return found;
    }
    if (!info.readable) {
        return fail(file, TSB_E_DAMAGED,
                    "member " + std::to_string(member + 1) + " (" + escape_text(info.name) +
                        ") cannot be read: the trailer is damaged there or it is too large");
    }
    if (const int room = fits(file, info.size, capacity, length); room != TSB_OK) {
        return room;
    }
    if (*length == 0) {
        return TSB_OK;  // dst may be null
    }
    MemberBytes bytes;
    const InspectOutcome read =
        read_member_data(file->input.source, file->model.trailer.members[member], bytes);
    if (!read.ok()) {
        return read_failed(file, read);
    }
    // The copy is made before the last check for change, so on a failure there dst already holds
    // bytes that do not count.
    std::memcpy(dst, bytes.get(), static_cast<size_t>(info.size));
    return require_unchanged(file);
}

size_t tsb_register_count(const tsb_file* file) {
    // Counts the list that tsb_get_register indexes, which holds whole records only; a cut-off
    // last record is not in it.
    return file != nullptr && file->open ? file->registers.size() : 0;
}

int tsb_get_register(const tsb_file* file, size_t record, tsb_register* info) {
    if (const int given = require_pointer(file, info, "tsb_get_register", "info");
        given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (record >= file->registers.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    "no register record " + std::to_string(record + 1) + " (index " +
                        std::to_string(record) + "): the file holds " +
                        std::to_string(file->registers.size()));
    }
    const RegisterRecord& found = file->registers[record];
    *info = tsb_register{found.addr, found.size, found.val};
    return TSB_OK;
}

int tsb_read_package(tsb_file* file, size_t package, tsb_byte_order order, void* dst,
                     size_t capacity, size_t* length) {
    if (const int given = require_read_arguments(file, dst, capacity, length, "tsb_read_package");
        given != TSB_OK) {
        return given;
    }
    *length = 0;
    // A caller from C can pass any integer as the enum, so the value is tested before it picks a
    // branch below. Without this, an unknown order would be read as plain.
    if (order != TSB_ORDER_STORED && order != TSB_ORDER_PLAIN) {
        return fail(
            file, TSB_E_ARGUMENT,
            "tsb_read_package: " + std::to_string(static_cast<int>(order)) + " is no byte order",
            EINVAL);
    }
    if (const int found = require_package(file, package); found != TSB_OK) {
        return found;
    }
    // The stated length serves as the size needed and as the amount to read, so it has to lie
    // inside the file before either use.
    if (const int whole = require_whole_package(file, package); whole != TSB_OK) {
        return whole;
    }
    const PackageRecord& record = file->model.packages[package];
    if (const int room = fits(file, record.length, capacity, length); room != TSB_OK) {
        return room;
    }
    // The stored bytes need no conversion and go straight into dst; plain order takes the way
    // through a buffer.
    if (order == TSB_ORDER_STORED) {
        return read_stored_package(file, package, static_cast<uint8_t*>(dst));
    }
    std::vector<uint8_t> buffer;
    if (const int read = read_package(file, package, buffer); read != TSB_OK) {
        return read;
    }
    std::memcpy(dst, buffer.data(), record.length);
    return TSB_OK;
}

// Gives the packages one after another without the trailer, in plain byte order whatever order the
// file stores them in.
int tsb_read_package_file(tsb_file* file, void* dst, size_t capacity, size_t* length) {
    if (const int given =
            require_read_arguments(file, dst, capacity, length, "tsb_read_package_file");
        given != TSB_OK) {
        return given;
    }
    *length = 0;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    const TsbModel& model = file->model;
    if (model.packages.empty()) {
        return fail(file, TSB_E_ABSENT, escape_text(file->shown) + ": holds no package");
    }
    // Refused as a whole when one package cannot be read to its end; the single ones that can be
    // are still to be had from tsb_read_package.
    if (!model.packages_complete) {
        return fail(file, TSB_E_DAMAGED,
                    escape_text(file->shown) +
                        ": the packages cannot be given whole: one cannot be read to its end");
    }
    // Packages of 3000 and 2000 bytes need 5000, and the second one starts at 3000 in dst,
    // whatever their offsets in the file are.
    uint64_t size = 0;
    for (const PackageRecord& package : model.packages) {
        size += package.length;
    }
    if (const int room = fits(file, size, capacity, length); room != TSB_OK) {
        return room;
    }
    auto* out = static_cast<uint8_t*>(dst);
    std::vector<uint8_t> buffer;
    for (size_t k = 0; k < model.packages.size(); ++k) {
        // Earlier packages may already be in dst when a later one fails, so the length goes back
        // to 0 to say that none of it counts.
        if (const int read = read_package(file, k, buffer); read != TSB_OK) {
            *length = 0;
            return read;
        }
        // The room was measured by package.length but the copy goes by buffer.size(), so
        // read_plain_package has to give exactly the package's length.
        std::memcpy(out, buffer.data(), buffer.size());
        out += buffer.size();
    }
    return TSB_OK;
}
