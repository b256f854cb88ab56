/*
 * Turns a command line into a conversion run: the words become options, the options a request, and
 * the request goes to run_ostrel. The entry points nest, each supplying what its caller lacks,
 * first an output and then a context.
 */
#include "converter_command.h"

#include <cstring>

#include "ostrel_run.h"

ConverterRequest converter_request_of(const ConverterOptions& options, const char* program_name) {
    ConverterRequest request;
    request.program_name = program_name;
    request.package_file = build_input_file(options.input_path);
    request.network_info = build_input_file(options.network_info_path);
    // Both arrays hold kOutputPathCapacity bytes, so the whole array is copied, terminator
    // included.
    std::memcpy(request.output_path, options.output_path, sizeof request.output_path);
    return request;
}

RunStatus run_ostrel_command(int argc, char* argv[], RunContext& context, RunOutput& output) {
    ConverterOptions options{};
    bool stop = false;
    RunStatus status = RunStatus::Ok;
    {
        // The command line's messages are the run's too.
        const RunMessageScope messages(context.messages);
        status = read_converter_options(argc, argv, options, stop);
    }
    // After a version or usage request the status is Ok with stop set, so the run ends here as a
    // success without converting.
    if (status != RunStatus::Ok || stop) {
        return status;
    }
    return run_ostrel(converter_request_of(options, argv[0]), context, output);
}

RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output) {
    RunContext context;
    context.messages = current_message_sink();
    return run_ostrel_command(argc, argv, context, output);
}

RunStatus run_ostrel_program(int argc, char* argv[]) {
    RunOutput output;
    return run_ostrel_into(argc, argv, output);
}
