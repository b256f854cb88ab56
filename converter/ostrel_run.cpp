/*
 * Carries out one conversion request inside the caller's context: it checks that both inputs are
 * given, enters those held in memory in the run's snapshot, converts, and commits the output only
 * if everything before succeeded.
 */
#include "ostrel_run.h"

#include <cerrno>

#include "conversion.h"
#include "input_snapshot.h"
#include "run_messages.h"

namespace {

// Enters an input given as bytes in the run's snapshot, under its name.
RunStatus enter_input(const BuildInput& input) {
    // Inputs not held in memory need no entry here. errno is looked at only after a failed add,
    // and EEXIST counts as success because the snapshot already has that name.
    if (!input.in_memory ||
        add_input_bytes(current_input_snapshot(), input.name, input.data, input.size) == 0 ||
        errno == EEXIST) {
        return RunStatus::Ok;
    }
    run_error("error: malloc\n");
    return RunStatus::InternalError;
}

}  // namespace

RunStatus run_ostrel(const ConverterRequest& request, RunContext& context, RunOutput& output) {
    // Must come first: the messages and the current snapshot used below are those of the context
    // this scope installs.
    const RunContextScope scope(context);
    if (!build_input_given(request.package_file)) {
        run_error("%s: no network lvq data file\n", request.program_name);
        print_converter_usage();
        return RunStatus::ParameterError;
    }
    if (!build_input_given(request.network_info)) {
        run_error("%s: no network information data file\n", request.program_name);
        print_converter_usage();
        return RunStatus::ParameterError;
    }
    RunStatus status = enter_input(request.package_file);
    if (status == RunStatus::Ok) {
        status = enter_input(request.network_info);
    }
    if (status != RunStatus::Ok) {
        return status;
    }
    status = convert_lvq(request.package_file.name, request.network_info.name,
                         request.output_path[0] != '\0' ? request.output_path : kDefaultOutputPath,
                         output);
    if (status != RunStatus::Ok) {
        return status;  // the output is discarded with it
    }
    return commit_run_output(output);
}
