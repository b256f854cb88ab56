#include "build_command.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ostrel_run.h"
#include "replacement_output.h"
#include "run_inputs.h"
#include "run_messages.h"
#include "text_escape.h"
#include "vendrak_steps.h"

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

const char* build_program_name(BuildProgram program) {
    return program == BuildProgram::Vendrak ? "Vendrak" : "Ostrel";
}

namespace {

// Takes the command's messages, each into the text of the stream the program
// prints it on.
void collect_message(void* context, MessageStream stream, const char* text, size_t length) {
    CommandRun& run = *static_cast<CommandRun*>(context);
    (stream == MessageStream::Output ? run.out : run.err).append(text, length);
}

}  // namespace

InspectOutcome run_build_command(const std::vector<std::string>& command, CommandRun& run) {
    if (command.empty()) {
        return usage_fault("no command after '--'");
    }
    if (InspectOutcome named = build_program_of(command.front(), run.program); !named.ok()) {
        return named;
    }
    run.output.fd = ::memfd_create("tsbinfo-command-output", MFD_CLOEXEC);
    if (run.output.fd < 0) {
        return machine_fault(std::string("cannot make a memory file for the command's output: ") +
                             std::strerror(errno));
    }
    // The programs take their command line as writable words, as main does.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    {
        const RunMessageScope messages({collect_message, &run});
        // Paths tsbinfo was handed: never a device read, never a wait.
        const RegularInputsOnly regular_inputs;
        RunOutput output;
        adopt_output_descriptor(output, run.output.fd, "(memory)");
        // The same call as the program's, with its checks of the -o name;
        // the descriptor stays ours: the output does not own it.
        run.status = run.program == BuildProgram::Vendrak
                         ? run_vendrak_steps_into(argc, argv.data(), output)
                         : run_ostrel_into(argc, argv.data(), output);
        // The verdict line goes with the messages, as the program prints it.
        run.exit_status = finish_run(run.status);
    }
    struct stat status {};
    if (::fstat(run.output.fd, &status) != 0) {
        return machine_fault(std::string("cannot examine the command's output: ") +
                             std::strerror(errno));
    }
    run.output_size = static_cast<uint64_t>(status.st_size);
    return outcome_ok();
}
