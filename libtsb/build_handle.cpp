#include <new>
#include <string>
#include "error_text.h"

#include "tsb.h"

// Builds: the packager's and the converter's own steps, run in-process.
// (Filled in next: the stubs refuse every run.)

struct tsb_build {
    std::string error;
};

tsb_build* tsb_build_new(void) {
    return new (std::nothrow) tsb_build;
}

void tsb_build_free(tsb_build* build) {
    delete build;
}

const char* tsb_build_error(const tsb_build* build) {
    return build == nullptr ? "" : build->error.c_str();
}

int tsb_build_set_messages(tsb_build*, tsb_message_fn, void*) {
    return TSB_E_INTERNAL;
}
int tsb_build_set_parameter_file(tsb_build*, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_add_image(tsb_build*, const char*, uint32_t, uint32_t, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_set_network_info(tsb_build*, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_set_version(tsb_build*, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_run(tsb_build*, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_convert(tsb_build*, const char*, const char*) {
    return TSB_E_INTERNAL;
}
int tsb_build_output(const tsb_build*, const void**, size_t*) {
    return TSB_E_INTERNAL;
}
