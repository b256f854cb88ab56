#include "package_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "file_size.h"
#include "first_package_room.h"
#include "input_file.h"
#include "package_writer.h"
#include "run_messages.h"
#include "scoped_resources.h"
#include "sensor_param_manager.h"

namespace {

// Builds the image block of one weights chunk at block in the package buffer:
// the chunk is read from the run's one descriptor of the weights file at its
// offset, with one read request, straight behind the block's header; then the
// header and the pad bytes are stored.
RunStatus build_chunk_block(const ImageEntry& weights, uint32_t address, uint32_t size,
                            uint64_t offset, uint8_t* block) {
    struct stat status {};
    const int fd = open_input_file(weights.file_name, image_read_limit(), status);
    if (fd < 0) {
        return RunStatus::DataError;
    }
    // The chunk must lie whole within the file as the run found it.
    if (status.st_size < 0 || offset + size > static_cast<uint64_t>(status.st_size)) {
        run_error("error: file size check NG\n");
        return RunStatus::DataError;
    }
    if (read_exactly(fd, block + kImageHeaderSize, size, offset) != 0) {
        return RunStatus::DataError;
    }

    uint8_t version[kVersionFieldSize];
    copy_version_field(version, weights.version_str);
    store_image_block_frame(block, kWeightsTargetId, address, version, size);
    return RunStatus::Ok;
}

}  // namespace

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
        run_warning("WARNING: Network Weight is not included in the package.\n");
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
        run_error("error: file size check NG\n");
        return RunStatus::DataError;
    }

    // Weights that do not fit into seven packages cannot be placed at all.
    if (split_weights(size, plan.first_package_length, weights.target_addr, chunks) != 0) {
        run_error("error: file size check NG\n");
        return RunStatus::DataError;
    }
    return RunStatus::Ok;
}

RunStatus build_package(uint32_t number, PackagePlan& plan, const ImageEntry* entries,
                        const WeightChunkPlan& chunks, uint64_t& length) {
    const uint32_t chunk = number - 1;
    const uint32_t size = chunks.sizes[chunk];
    // The chunk's block follows the firmware blocks in the first package and
    // the header in every later one.
    const uint64_t block_offset = number == 1 ? plan.first_package_length : kPackageHeaderSize;
    const uint64_t block_length = size > 0 ? image_block_length(size) : 0;
    length = block_offset + block_length + kPackageEndSize;
    if (length > kPackageMaxSize) {
        return RunStatus::InternalError;  // the plan does not fit the buffer
    }

    uint8_t* package = plan.package.get();
    if (size > 0) {
        const RunStatus status =
            build_chunk_block(entries[plan.slots[kWeightsTargetId]], chunks.addresses[chunk], size,
                              chunks.offsets[chunk], package + block_offset);
        if (status != RunStatus::Ok) {
            return status;
        }
    }
    // Each byte up to the package length is stored anew (header, block, end
    // record), so the buffer needs no clearing between packages.
    if (number > 1) {
        PackageHeader header{};
        header.current_num = static_cast<uint16_t>(number);
        header.total_num = plan.total_num;
        header.hdr_flag = 0;
        store_package_header(package, header);
    }
    store_package_end(package + block_offset + block_length);
    set_download_size(package, static_cast<uint32_t>(length));
    return RunStatus::Ok;
}

RunStatus write_built_package(const PackagePlan& plan, uint64_t length, RunOutput& output) {
    if (write_package(output, plan.package.get(), length) != 0) {
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}

RunStatus build_and_write_package(uint32_t number, PackagePlan& plan, const ImageEntry* entries,
                                  const WeightChunkPlan& chunks, RunOutput& output) {
    uint64_t length = 0;
    const RunStatus status = build_package(number, plan, entries, chunks, length);
    if (status != RunStatus::Ok) {
        return status;
    }
    return write_built_package(plan, length, output);
}

RunInputs packaging_inputs(const PackagePlan& plan, const ImageEntry* entries,
                           const PackagerOptions& options) {
    RunInputs inputs{};
    add_run_input(inputs, options.parameter_file);
    for (uint32_t target = 0; target < kTargetSlotCount; ++target) {
        if (plan.slots[target] != kEmptySlot) {
            add_run_input(inputs, entries[plan.slots[target]].file_name);
        }
    }
    add_run_input(inputs, options.network_info_file);
    return inputs;
}

RunStatus prepare_package_set(PackagePlan& plan, const ImageEntry* entries,
                              WeightChunkPlan& chunks) {
    RunStatus status = first_package_status(plan.first_package_length);
    if (status != RunStatus::Ok) {
        if (status == RunStatus::DataError) {
            run_error("error: first download image gets too large\n");
        }
        return status;
    }
    chunks = WeightChunkPlan{};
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
    return RunStatus::Ok;
}

RunStatus write_packages(PackagePlan& plan, const ImageEntry* entries,
                         const WeightChunkPlan& chunks, const char* network_info_file,
                         RunOutput& output) {
    for (uint32_t number = 1; number <= chunks.count; ++number) {
        const RunStatus status = build_and_write_package(number, plan, entries, chunks, output);
        if (status != RunStatus::Ok) {
            return status;
        }
    }
    return append_register_trailer(network_info_file, output);
}
