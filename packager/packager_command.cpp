/*
 * Turns a command line into a packaging request and runs it. Options are parsed with the context's
 * messages in force, converted to a request and passed to run_vendrak with the output. A parse
 * failure or a version or help request returns before that call.
 */
#include "packager_command.h"

#include <cstring>

#include "vendrak_steps.h"

PackagerRequest packager_request_of(const PackagerOptions& options, const char* program_name) {
    PackagerRequest request;
    request.program_name = program_name;
    request.parameter_file = build_input_file(options.parameter_file);
    request.network_info = build_input_file(options.network_info_file);
    // Both arrays share one capacity constant, so the whole-array copy fits and brings the NUL
    // along.
    std::memcpy(request.packet_version, options.packet_version, sizeof request.packet_version);
    std::memcpy(request.output_prefix, options.output_prefix, sizeof request.output_prefix);
    return request;
}

RunStatus run_vendrak_command(int argc, char* argv[], RunContext& context, RunOutput& output) {
    // Zero-filling makes options not given read as empty strings or null paths.
    PackagerOptions options{};
    bool stop = false;
    RunStatus status = RunStatus::Ok;
    {
        // The command line's messages are the run's too.
        const RunMessageScope messages(context.messages);
        status = read_packager_options(argc, argv, options, stop);
    }
    if (status != RunStatus::Ok || stop) {
        return status;
    }
    return run_vendrak(packager_request_of(options, argv[0]), context, output);
}

RunStatus run_vendrak_steps_into(int argc, char* argv[], RunOutput& output) {
    RunContext context;
    context.messages = current_message_sink();
    return run_vendrak_command(argc, argv, context, output);
}

RunStatus run_vendrak_steps(int argc, char* argv[]) {
    RunOutput output;
    return run_vendrak_steps_into(argc, argv, output);
}
