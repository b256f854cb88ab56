/*
 * Sets up the extension module _tsb when Python imports it: the version and error text functions,
 * libtsb's numbers as plain attributes, then the file handle class and the build calls, which
 * their own binders add to the same module.
 */
#include <pybind11/pybind11.h>

#include <utility>

#include "build_runs.h"
#include "file_object.h"
#include "tsb.h"

namespace py = pybind11;

// _tsb: the low-level calls of the package tsb over libtsb's public header.
PYBIND11_MODULE(_tsb, module) {
    module.doc() = "Low-level calls of libtsb; the package tsb wraps them.";
    module.def(
        "version", [] { return tsb_version(); }, "The loaded libtsb's version.");
    // Version 1.2.3 gives 10203, so versions can be compared as numbers as long as MINOR and PATCH
    // stay below 100.
    module.def(
        "version_number", [] { return tsb_version_number(); },
        "The loaded libtsb's version as MAJOR * 10000 + MINOR * 100 + PATCH.");
    module.def(
        "strerror", [](int code) { return tsb_strerror(code); }, py::arg("code"),
        "libtsb's short description of an error code.");
    // The error codes, named as tsb.h names them without "TSB_".
    const std::pair<const char*, int> codes[] = {
        {"E_ARGUMENT", TSB_E_ARGUMENT},
        {"E_INPUT", TSB_E_INPUT},
        {"E_IO", TSB_E_IO},
        {"E_NOMEM", TSB_E_NOMEM},
        {"E_STATE", TSB_E_STATE},
        {"E_ABSENT", TSB_E_ABSENT},
        {"E_DAMAGED", TSB_E_DAMAGED},
        {"E_SPACE", TSB_E_SPACE},
        {"E_CHANGED", TSB_E_CHANGED},
        {"E_PARAMETER", TSB_E_PARAMETER},
        {"E_PARAMETER_FILE", TSB_E_PARAMETER_FILE},
        {"E_DATA", TSB_E_DATA},
        {"E_INTERNAL", TSB_E_INTERNAL},
    };
    for (const auto& [name, code] : codes) {
        module.attr(name) = code;
    }
    // The casts make these plain Python ints, whatever type tsb.h gives them.
    module.attr("STREAM_OUTPUT") = static_cast<int>(TSB_STREAM_OUTPUT);
    module.attr("STREAM_ERROR") = static_cast<int>(TSB_STREAM_ERROR);
    bind_file_handle(module);
    bind_build_runs(module);
}
