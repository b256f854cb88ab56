#include "vendrak_steps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "input_snapshot.h"
#include "package_output.h"
#include "package_planner.h"
#include "parameter_file.h"
#include "replacement_output.h"
#include "run_messages.h"

namespace {

// Planning, output and commit, within the run's input snapshot.
RunStatus package_entries(const PackagerOptions& options, const ImageEntry* entries,
                          RunOutput& output) {
    // Built on the stack: naming the output must not fail for want of memory.
    char output_path[kOutputPrefixCapacity + sizeof ".tsb"];
    std::snprintf(output_path, sizeof output_path, "%s.tsb", options.output_prefix);
    // An output that is a FIFO or device named as an input is refused before
    // any image is read: read first, it could never be opened for writing.
    const char* named[kImageEntryCount + 2] = {options.parameter_file, options.network_info_file};
    for (size_t i = 0; i < kImageEntryCount; ++i) {
        named[i + 2] = entries[i].file_name;
    }
    // An output with no name of its own (memory) stands at no path.
    RunStatus status = refuse_special_output_input(output.unnamed ? nullptr : output_path, named,
                                                   std::size(named));
    if (status != RunStatus::Ok) {
        return status;
    }
    PackagePlan plan{};
    status = plan_packages(entries, options, plan);
    if (status != RunStatus::Ok) {
        return status;
    }
    WeightChunkPlan chunks{};
    status = prepare_package_set(plan, entries, chunks);
    if (status != RunStatus::Ok) {
        return status;
    }

    // The output is replaced whole at the end, or left as it was; an adopted
    // output is only judged by its name.
    status = open_run_output(output, output_path, packaging_inputs(plan, entries, options));
    if (status != RunStatus::Ok) {
        return status;
    }
    status = write_packages(plan, entries, chunks, options.network_info_file, output);
    if (status == RunStatus::Ok) {
        // An input rewritten while it was read would make a set of two versions.
        status = check_run_inputs();
    }
    if (status != RunStatus::Ok) {
        return status;  // the output is discarded with it
    }
    return commit_run_output(output);
}

// Enters an input given as bytes in the run's snapshot, under its name.
RunStatus enter_input(const BuildInput& input) {
    if (!input.in_memory ||
        add_input_bytes(current_input_snapshot(), input.name, input.data, input.size) == 0 ||
        errno == EEXIST) {
        return RunStatus::Ok;
    }
    run_error("error: malloc\n");
    return RunStatus::InternalError;
}

// The parameter file's table, made from the images the request gives.
RunStatus entries_of_images(const PackagerRequest& request, ImageEntryTable& entries) {
    entries.reset(static_cast<ImageEntry*>(std::calloc(kImageEntryCount, sizeof(ImageEntry))));
    if (!entries) {
        run_error("error: malloc\n");
        return RunStatus::InternalError;
    }
    for (size_t i = 0; i < request.images.size() && i < kImageEntryCount; ++i) {
        const PackagerImage& image = request.images[i];
        ImageEntry& entry = entries[i];
        if (image.file.name != nullptr) {
            std::snprintf(entry.file_name, sizeof entry.file_name, "%s", image.file.name);
        }
        entry.target_id = image.target_id;
        entry.target_addr = image.target_addr;
        std::memcpy(entry.version_str, image.version_str, sizeof entry.version_str);
        entry.version_str[kVersionStrCapacity - 1] = '\0';
        const RunStatus entered = enter_input(image.file);
        if (entered != RunStatus::Ok) {
            return entered;
        }
    }
    return RunStatus::Ok;
}

}  // namespace

RunStatus run_vendrak(const PackagerRequest& request, RunContext& context, RunOutput& output) {
    const RunContextScope scope(context);
    if (!build_input_given(request.network_info)) {
        run_error("%s: no network information file\n", request.program_name);
        print_packager_usage();
        return RunStatus::ParameterError;
    }
    if (!request.images_given && !build_input_given(request.parameter_file)) {
        run_error("%s: no parameter file\n", request.program_name);
        print_packager_usage();
        return RunStatus::ParameterError;
    }
    RunStatus status = enter_input(request.network_info);
    if (status == RunStatus::Ok && !request.images_given) {
        status = enter_input(request.parameter_file);
    }
    if (status != RunStatus::Ok) {
        return status;
    }

    PackagerOptions options{};
    std::memcpy(options.packet_version, request.packet_version, sizeof options.packet_version);
    options.packet_version[kPacketVersionCapacity - 1] = '\0';
    std::snprintf(options.output_prefix, sizeof options.output_prefix, "%s",
                  request.output_prefix[0] != '\0' ? request.output_prefix
                                                   : kDefaultOutputPrefix);
    options.parameter_file = request.images_given ? nullptr : request.parameter_file.name;
    options.network_info_file = request.network_info.name;

    ImageEntryTable entries;
    status = request.images_given ? entries_of_images(request, entries)
                                  : read_parameter_file(options.parameter_file, entries);
    if (status != RunStatus::Ok) {
        return status;
    }
    return package_entries(options, entries.get(), output);
}
