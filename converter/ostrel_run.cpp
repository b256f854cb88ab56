#include "ostrel_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "conversion.h"
#include "converter_options.h"
#include "run_messages.h"

namespace {

struct OptionsDeleter {
    void operator()(ConverterOptions* p) const { std::free(p); }
};

}  // namespace

RunStatus run_ostrel_into(int argc, char* argv[], RunOutput& output) {
    std::unique_ptr<ConverterOptions, OptionsDeleter> options(
        static_cast<ConverterOptions*>(std::calloc(1, sizeof(ConverterOptions))));
    if (!options) {
        run_error("error: malloc\n");
        return RunStatus::InternalError;
    }

    bool stop = false;
    const RunStatus parsed = read_converter_options(argc, argv, *options, stop);
    if (parsed != RunStatus::Ok || stop) {
        return parsed;
    }
    const RunStatus status =
        convert_lvq(options->input_path, options->network_info_path, options->output_path, output);
    if (status != RunStatus::Ok) {
        return status;  // the output is discarded with it
    }
    return commit_run_output(output);
}

RunStatus run_ostrel(int argc, char* argv[]) {
    RunOutput output;
    return run_ostrel_into(argc, argv, output);
}
