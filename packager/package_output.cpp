#include "package_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "file_size.h"
#include "package_writer.h"
#include "scoped_resources.h"
#include "sensor_param_manager.h"

namespace {

// Room a first package must keep for the chunk's image header and end record.
constexpr uint32_t kFirstPackageReserve = kImageHeaderSize + kPackageEndSize;

// Builds the image block of one weights chunk: header, the chunk read from the
// weights file at its offset, pad bytes.
RunStatus build_chunk_block(const ImageEntry& weights, uint32_t address, uint32_t size,
                            uint64_t offset, HeapBytes& block, uint32_t& block_length) {
    block_length = static_cast<uint32_t>(image_block_length(size));
    block = allocate_zeroed(block_length);
    if (!block) {
        return RunStatus::InternalError;
    }

    ScopedFd file(::open(weights.file_name, O_RDONLY));
    if (file.fd < 0) {
        std::fprintf(stderr, "error: open %s\n", weights.file_name);
        return RunStatus::DataError;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        std::fprintf(stderr, "error: fstat\n");
        return RunStatus::DataError;
    }
    // The chunk must still lie whole within the file.
    if (status.st_size < 0 || offset + size > static_cast<uint64_t>(status.st_size)) {
        std::fprintf(stderr, "error: file size check NG\n");
        return RunStatus::DataError;
    }
    HeapBytes data = allocate_bytes(size);
    if (!data) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::DataError;
    }
    const off_t position = static_cast<off_t>(offset);
    if (::lseek(file.fd, position, SEEK_SET) != position) {
        std::fprintf(stderr, "error: lseek\n");
        return RunStatus::DataError;
    }
    const ssize_t got = ::read(file.fd, data.get(), size);
    if (got != static_cast<ssize_t>(size)) {
        std::fprintf(stderr, "error: read %ld/%ld bytes\n", static_cast<long>(got),
                     static_cast<long>(size));
        return RunStatus::DataError;
    }
    file.reset();

    uint8_t version[kVersionFieldSize];
    copy_version_field(version, weights.version_str);
    store_image_block(block.get(), kWeightsTargetId, address, version, data.get(), size);
    return RunStatus::Ok;
}

}  // namespace

RunStatus check_first_package(uint32_t first_package_length) {
    if (first_package_length == 0 || first_package_length > kPackageMaxSize - 1) {
        return RunStatus::InternalError;
    }
    if (first_package_length + kFirstPackageReserve > kPackageMaxSize - 1) {
        std::fprintf(stderr, "error: first download image gets too large\n");
        return RunStatus::DataError;
    }
    return RunStatus::Ok;
}

uint32_t first_package_capacity(uint32_t first_package_length) {
    return kPackageMaxSize - (first_package_length + kFirstPackageReserve);
}

RunStatus plan_weight_chunks(PackagePlan& plan, const ImageEntry* entries,
                             WeightChunkPlan& chunks) {
    chunks = WeightChunkPlan{};
    chunks.count = 1;
    const int slot = plan.slots[kWeightsTargetId];
    if (slot == kEmptySlot) {
        return RunStatus::Ok;
    }
    const ImageEntry& weights = entries[slot];
    uint64_t size = 0;
    const bool examined = get_file_size(weights.file_name, &size) == 0;  // its message stands
    if (!plan.weights_included) {
        return RunStatus::Ok;  // the first package does not count them
    }
    if (!examined) {
        // Left out, as a weights file that cannot be examined is everywhere
        // else; the first package must then not count them either.
        std::fprintf(stderr, "WARNING: Network Weight is not included in the package.\n");
        plan.weights_included = false;
        plan.weights_size = 0;
        uint8_t* info_bytes = plan.package.get() + kInfoOffsetInPackage;
        PackageInfo info = load_package_info(info_bytes);
        if (info.image_count <= 1) {
            return RunStatus::DataError;  // no image left at all
        }
        --info.image_count;
        store_package_info(info_bytes, info);
        return RunStatus::Ok;
    }
    // The headers of the first package already count the weights as planning
    // saw them; a file that has changed since would make the set inconsistent.
    if (size != plan.weights_size) {
        std::fprintf(stderr, "error: file size check NG\n");
        return RunStatus::DataError;
    }

    uint64_t remaining = size;
    const uint64_t first_capacity = first_package_capacity(plan.first_package_length);
    chunks.addresses[0] = weights.target_addr;
    chunks.offsets[0] = 0;
    chunks.sizes[0] =
        static_cast<uint32_t>(remaining <= first_capacity ? remaining : first_capacity);
    for (uint32_t i = 1; i < kMaxPackageCount && remaining > chunks.sizes[i - 1]; ++i) {
        remaining -= chunks.sizes[i - 1];
        chunks.addresses[i] = chunks.addresses[i - 1] + chunks.sizes[i - 1];
        chunks.offsets[i] = chunks.offsets[i - 1] + chunks.sizes[i - 1];
        chunks.sizes[i] = static_cast<uint32_t>(
            remaining <= kLaterChunkCapacity ? remaining : kLaterChunkCapacity);
        chunks.count = i + 1;
    }
    // Weights that do not fit into seven packages cannot be placed at all.
    if (chunks.offsets[chunks.count - 1] + chunks.sizes[chunks.count - 1] != size) {
        std::fprintf(stderr, "error: file size check NG\n");
        return RunStatus::DataError;
    }
    return RunStatus::Ok;
}

RunStatus build_and_write_package(uint32_t number, PackagePlan& plan, const ImageEntry* entries,
                                  const WeightChunkPlan& chunks, const char* output_path) {
    const uint32_t chunk = number - 1;
    HeapBytes block;
    uint32_t block_length = 0;
    if (chunks.sizes[chunk] > 0) {
        const RunStatus status =
            build_chunk_block(entries[plan.slots[kWeightsTargetId]], chunks.addresses[chunk],
                              chunks.sizes[chunk], chunks.offsets[chunk], block, block_length);
        if (status != RunStatus::Ok) {
            return status;
        }
    }

    uint8_t* package = plan.package.get();
    uint32_t offset = 0;
    if (number == 1) {
        offset = plan.first_package_length;
    } else {
        std::memset(package, 0, kPackageMaxSize);
        PackageHeader header{};
        header.current_num = static_cast<uint16_t>(number);
        header.total_num = plan.total_num;
        header.hdr_flag = 0;
        store_package_header(package, header);
        offset = kPackageHeaderSize;
    }
    if (block_length > 0) {
        std::memcpy(package + offset, block.get(), block_length);
        offset += block_length;
    }
    store_package_end(package + offset);
    const uint32_t length = offset + kPackageEndSize;
    set_download_size(package, length);

    if (write_package_file(output_path, package, length, number > 1) != 0) {
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}

RunStatus write_packages(PackagePlan& plan, const ImageEntry* entries,
                         const PackagerOptions& options) {
    RunStatus status = check_first_package(plan.first_package_length);
    if (status != RunStatus::Ok) {
        return status;
    }
    WeightChunkPlan chunks{};
    status = plan_weight_chunks(plan, entries, chunks);
    if (status != RunStatus::Ok) {
        return status;
    }
    // Planning counts packages from sizes it took earlier, and leaves out a
    // file it could not examine then; the header carries the packages that
    // are actually built.
    if (chunks.count != plan.total_num) {
        PackageHeader header = load_package_header(plan.package.get());
        header.total_num = static_cast<uint16_t>(chunks.count);
        store_package_header(plan.package.get(), header);
        plan.total_num = static_cast<uint16_t>(chunks.count);
    }

    // Built on the stack: naming the output must not fail for want of memory.
    char output_path[kOutputPrefixCapacity + sizeof ".tsb"];
    std::snprintf(output_path, sizeof output_path, "%s.tsb", options.output_prefix);
    for (uint32_t number = 1; number <= chunks.count; ++number) {
        status = build_and_write_package(number, plan, entries, chunks, output_path);
        if (status != RunStatus::Ok) {
            return status;
        }
    }
    return append_register_trailer(options.network_info_file, output_path);
}
