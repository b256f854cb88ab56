#include <cstdio>
#include <cstdlib>
#include <memory>

#include "conversion.h"
#include "converter_options.h"
#include "run_status.h"

namespace {

struct OptionsDeleter {
    void operator()(ConverterOptions* p) const { std::free(p); }
};

}  // namespace

int main(int argc, char* argv[]) {
    std::unique_ptr<ConverterOptions, OptionsDeleter> options(
        static_cast<ConverterOptions*>(std::calloc(1, sizeof(ConverterOptions))));
    if (!options) {
        std::fprintf(stderr, "error: malloc\n");
        return finish_run(RunStatus::InternalError);
    }

    bool stop = false;
    const RunStatus parsed = read_converter_options(argc, argv, *options, stop);
    if (parsed != RunStatus::Ok || stop) {
        return finish_run(parsed);
    }
    return finish_run(
        convert_lvq_file(options->input_path, options->output_path, options->network_info_path));
}
