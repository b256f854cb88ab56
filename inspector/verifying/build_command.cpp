#include "build_command.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "build_run.h"
#include "converter_command.h"
#include "packager_command.h"
#include "run_inputs.h"
#include "run_messages.h"
#include "text_escape.h"

InspectOutcome build_program_of(const std::string& word, BuildProgram& program) {
    const size_t slash = word.rfind('/');
    const std::string name = slash == std::string::npos ? word : word.substr(slash + 1);
    for (const BuildProgram known : {BuildProgram::Vendrak, BuildProgram::Ostrel}) {
        if (name == build_program_name(known)) {
            program = known;
            return outcome_ok();
        }
    }
    // Appended rather than added to a one-letter literal, which g++ 12 at -O3
    // takes for an overlapping copy (-Wrestrict).
    return usage_fault(std::string("'")
                           .append(escape_text(word))
                           .append("' is neither Vendrak nor Ostrel (nor a path to one of them)"));
}

namespace {

// Takes the command's messages, each into the text of the stream the program
// prints it on.
void collect_message(void* context, MessageStream stream, const char* text, size_t length) {
    CommandRun& run = *static_cast<CommandRun*>(context);
    (stream == MessageStream::Output ? run.out : run.err).append(text, length);
}

// Reads the words with the program's own parser into request. Returns Ok
// with stop clear when there is a build to run.
RunStatus read_command(int argc, char* argv[], BuildRequest& request, PackagerOptions& packager,
                       ConverterOptions& converter, bool& stop) {
    if (request.program == BuildProgram::Vendrak) {
        const RunStatus status = read_packager_options(argc, argv, packager, stop);
        if (status == RunStatus::Ok && !stop) {
            request.packager = packager_request_of(packager, argv[0]);
        }
        return status;
    }
    const RunStatus status = read_converter_options(argc, argv, converter, stop);
    if (status == RunStatus::Ok && !stop) {
        request.converter = converter_request_of(converter, argv[0]);
    }
    return status;
}

}  // namespace

InspectOutcome run_build_command(const std::vector<std::string>& command, CommandRun& run) {
    if (command.empty()) {
        return usage_fault("no command after '--'");
    }
    BuildRequest request;
    if (InspectOutcome named = build_program_of(command.front(), request.program); !named.ok()) {
        return named;
    }
    run.program = request.program;
    run.context.reset(new (std::nothrow) RunContext);
    if (!run.context) {
        return machine_fault(kOutOfMemory);
    }
    RunContext& context = *run.context;
    context.messages = {collect_message, &run};
    // Paths tsbinfo was handed: never a device read, never a wait.
    context.inputs.admission.regular_only = true;
    context.inputs.admission.max_size = kLargestProgramInput;

    // The programs take their command line as writable words, as main does.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    PackagerOptions packager{};
    ConverterOptions converter{};
    bool stop = false;
    {
        const RunMessageScope messages(context.messages);
        run.status = read_command(argc, argv.data(), request, packager, converter, stop);
    }
    BuildResult result;
    if (run.status == RunStatus::Ok && !stop) {
        // The same run as the program's, with its checks of the -o name.
        const BuildOutputChoice memory{BuildOutputKind::Memory, -1, true};
        if (!run_build(request, context, memory, result)) {
            return machine_fault(std::string("cannot make a memory file for the command's output: ") +
                                 std::strerror(errno));
        }
        run.status = result.status;
    } else {
        // Asked only for the version or the usage text, or refused: no file.
        result.memory.fd = -1;
    }
    {
        // The verdict line goes with the messages, as the program prints it.
        const RunMessageScope messages(context.messages);
        run.exit_status = finish_run(run.status);
    }
    run.output.reset();
    run.output.fd = result.memory.fd;
    result.memory.fd = -1;
    run.output_size = result.size;
    return outcome_ok();
}
