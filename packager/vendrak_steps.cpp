#include "vendrak_steps.h"

#include <cstdio>

#include "input_snapshot.h"
#include "package_output.h"
#include "package_planner.h"
#include "packager_options.h"
#include "parameter_file.h"
#include "replacement_output.h"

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

    PackagePlan plan{};
    status = plan_packages(entries.get(), options, plan);
    if (status != RunStatus::Ok) {
        return status;
    }
    WeightChunkPlan chunks{};
    status = prepare_package_set(plan, entries.get(), chunks);
    if (status != RunStatus::Ok) {
        return status;
    }

    // Built on the stack: naming the output must not fail for want of memory.
    char output_path[kOutputPrefixCapacity + sizeof ".tsb"];
    std::snprintf(output_path, sizeof output_path, "%s.tsb", options.output_prefix);
    // The output is replaced whole at the end, or left as it was; an adopted
    // output is only judged by its name.
    status = open_run_output(output, output_path, packaging_inputs(plan, entries.get(), options));
    if (status != RunStatus::Ok) {
        return status;
    }
    status = write_packages(plan, entries.get(), chunks, options.network_info_file, output);
    if (status == RunStatus::Ok) {
        // An input rewritten while it was read would make a set of two versions.
        status = check_run_inputs();
    }
    if (status != RunStatus::Ok) {
        return status;  // the output is discarded with it
    }
    return commit_run_output(output);
}

RunStatus run_vendrak_steps(int argc, char* argv[]) {
    RunOutput output;
    return run_vendrak_steps_into(argc, argv, output);
}
