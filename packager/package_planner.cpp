#include "package_planner.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "file_size.h"
#include "input_file.h"
#include "large_buffer.h"
#include "package_format.h"
#include "run_messages.h"

namespace {

void select_images(const ImageEntry* entries, PackagePlan& plan, uint32_t& chosen) {
    for (int& slot : plan.slots) {
        slot = kEmptySlot;
    }
    chosen = 0;
    for (size_t i = 0; i < kImageEntryCount; ++i) {
        const ImageEntry& entry = entries[i];
        if (!is_supported_target(entry.target_id) || entry.file_name[0] == '\0' ||
            plan.slots[entry.target_id] != kEmptySlot) {
            continue;
        }
        plan.slots[entry.target_id] = static_cast<int>(i);
        ++chosen;
    }
}

// Works out how many packages the set needs from the sizes of the chosen files.
RunStatus plan_sizes(const ImageEntry* entries, const PackagePlan& plan, uint32_t chosen,
                     uint32_t& package_count) {
    const uint64_t largest = largest_image_size(chosen);
    SizePlan sizes = start_size_plan();
    for (uint32_t target = 0; target < kTargetSlotCount; ++target) {
        if (plan.slots[target] == kEmptySlot) {
            continue;
        }
        uint64_t size = 0;
        if (get_file_size(entries[plan.slots[target]].file_name, &size) != 0) {
            continue;  // left out here; reading it decides
        }
        switch (plan_image_size(sizes, size, largest)) {
            case SizeRefusal::ImageTooLarge:
                run_error("error: max image size over. (%ld) \n", static_cast<long>(size));
                return RunStatus::DataError;
            case SizeRefusal::SetOver7MiB:
                run_error("error: file size is too large > 7MB. \n");
                return RunStatus::DataError;
            case SizeRefusal::NoRoomToStart:
                return RunStatus::DataError;  // no room left to start the image here
            default:
                break;
        }
    }
    if (finish_size_plan(sizes) != SizeRefusal::None) {
        run_error("error: max total image size over. \n");
        return RunStatus::DataError;
    }
    package_count = sizes.package_count;
    return RunStatus::Ok;
}

// Reads one firmware image whole, with one read request, and builds its image
// block at offset in the package buffer, the data read straight into place.
// An image that would reach past the buffer is still read, into a block of its
// own that is dropped again: its read failures come first, and then the first
// package is refused as too large. block_length is set on success.
RunStatus read_firmware_block(const ImageEntry& entry, uint8_t* package, uint64_t offset,
                              uint64_t& block_length) {
    struct stat status {};
    const int fd = open_input_file(entry.file_name, image_read_limit(), status);
    if (fd < 0) {
        return RunStatus::DataError;
    }
    if (status.st_size > static_cast<off_t>(kPackageMaxSize)) {
        run_error("error: too large file\n");
        return RunStatus::DataError;
    }
    if (status.st_size == 0) {
        run_error("error: file_size=0 prohibited\n");
        return RunStatus::DataError;
    }
    const uint32_t size = static_cast<uint32_t>(status.st_size);
    const uint64_t length = image_block_length(size);
    const bool fits = offset + length <= kPackageMaxSize;
    HeapBytes overflow;
    uint8_t* block = package + offset;
    if (!fits) {
        overflow = allocate_bytes(kImageHeaderSize + size);
        if (!overflow) {
            run_error("error: malloc\n");
            return RunStatus::DataError;
        }
        block = overflow.get();
    }
    if (read_exactly(fd, block + kImageHeaderSize, size, 0) != 0) {
        return RunStatus::DataError;
    }

    if (fits) {
        uint8_t version[kVersionFieldSize];
        copy_version_field(version, entry.version_str);
        store_image_block_frame(block, entry.target_id, entry.target_addr, version, size);
    }
    block_length = length;
    return RunStatus::Ok;
}

}  // namespace

RunStatus plan_packages(const ImageEntry* entries, const PackagerOptions& options,
                        PackagePlan& plan) {
    plan.package = allocate_large(kPackageMaxSize);
    if (!plan.package) {
        run_error("error: malloc\n");
        return RunStatus::InternalError;
    }

    uint32_t chosen = 0;
    select_images(entries, plan, chosen);

    uint32_t package_count = 1;
    RunStatus status = plan_sizes(entries, plan, chosen, package_count);
    if (status != RunStatus::Ok) {
        return status;
    }

    // Firmware blocks go into the package buffer in ascending target order,
    // behind the header and the info, which are stored once all are read.
    uint8_t* package = plan.package.get();
    uint64_t first_length = kPackageHeaderSize + kPackageInfoSize;
    uint32_t firmware_count = 0;
    plan.weights_included = false;
    plan.weights_size = 0;
    for (uint32_t target = 0; target < kTargetSlotCount; ++target) {
        if (plan.slots[target] == kEmptySlot) {
            continue;
        }
        const ImageEntry& entry = entries[plan.slots[target]];
        if (target == kWeightsTargetId) {
            // Only the size of the weights is looked at here.
            uint64_t size = 0;
            if (get_file_size(entry.file_name, &size) != 0) {
                continue;
            }
            if (size == 0) {
                run_warning("WARNING: Network Weights Size is Zero.\n");
                continue;
            }
            plan.weights_included = true;
            plan.weights_size = size;
            continue;
        }
        uint64_t block_length = 0;
        status = read_firmware_block(entry, package, first_length, block_length);
        if (status != RunStatus::Ok) {
            return status;
        }
        first_length += block_length;
        ++firmware_count;
    }

    if (!plan.weights_included) {
        run_warning("WARNING: Network Weight is not included in the package.\n");
    }
    const uint32_t image_count = firmware_count + (plan.weights_included ? 1 : 0);
    if (image_count == 0) {
        return RunStatus::DataError;
    }
    if (first_length > kPackageMaxSize) {
        run_error("error: too large package (%lu)\n", static_cast<unsigned long>(first_length));
        return RunStatus::DataError;
    }

    // Every byte of the first package up to first_length is now stored: the
    // blocks above, the header and the info here; the rest of the buffer is
    // filled before it is written.
    PackageHeader header{};
    header.current_num = 1;
    header.total_num = static_cast<uint16_t>(package_count);
    header.hdr_flag = 1;
    store_package_header(package, header);
    PackageInfo info{};
    info.image_count = static_cast<uint16_t>(image_count);
    copy_version_field(info.packet_version, options.packet_version);
    store_package_info(package + kInfoOffsetInPackage, info);
    plan.first_package_length = static_cast<uint32_t>(first_length);
    plan.total_num = static_cast<uint16_t>(package_count);
    return RunStatus::Ok;
}
