#include "ostrel_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "conversion.h"
#include "converter_options.h"

namespace {

struct OptionsDeleter {
    void operator()(ConverterOptions* p) const { std::free(p); }
};

// Reads the command line, then converts into given when it is not null, else
// into the output the command line names.
RunStatus run_steps(int argc, char* argv[], RunOutput* given) {
    std::unique_ptr<ConverterOptions, OptionsDeleter> options(
        static_cast<ConverterOptions*>(std::calloc(1, sizeof(ConverterOptions))));
    if (!options) {
        std::fprintf(stderr, "error: malloc\n");
        return RunStatus::InternalError;
    }

    bool stop = false;
    const RunStatus parsed = read_converter_options(argc, argv, *options, stop);
    if (parsed != RunStatus::Ok || stop) {
        return parsed;
    }
    if (given != nullptr) {
        return convert_lvq(options->input_path, options->network_info_path, options->output_path,
                           *given);
    }
    return convert_lvq_file(options->input_path, options->output_path, options->network_info_path);
}

}  // namespace

RunStatus run_ostrel(int argc, char* argv[]) {
    return run_steps(argc, argv, nullptr);
}

RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output) {
    return run_steps(argc, argv, &output);
}
