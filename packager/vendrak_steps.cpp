#include "vendrak_steps.h"

#include <cstdio>
#include <iterator>

#include "input_snapshot.h"
#include "package_output.h"
#include "package_planner.h"
#include "parameter_file.h"
#include "replacement_output.h"

namespace {

// Planning, output and commit, within the caller's input snapshot.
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
    RunStatus status = refuse_special_output_input(output_path, named, std::size(named));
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

}  // namespace

RunStatus run_vendrak_steps_into(int argc, char* argv[], RunOutput& output) {
    // Every input is opened once and read through that descriptor.
    const InputSnapshotScope snapshot;
    PackagerOptions options{};
    bool stop = false;
    RunStatus status = read_packager_options(argc, argv, options, stop);
    if (status != RunStatus::Ok || stop) {
        return status;
    }

    ImageEntryTable entries;
    status = read_parameter_file(options.parameter_file, entries);
    if (status != RunStatus::Ok) {
        return status;
    }
    return package_entries(options, entries.get(), output);
}

RunStatus run_vendrak_entries_into(const PackagerOptions& options, const ImageEntry* entries,
                                   RunOutput& output) {
    const InputSnapshotScope snapshot;
    return package_entries(options, entries, output);
}

RunStatus run_vendrak_steps(int argc, char* argv[]) {
    RunOutput output;
    return run_vendrak_steps_into(argc, argv, output);
}
