#pragma once

#include <pybind11/pybind11.h>

// _tsb.run_build and _tsb.run_convert: one packager or converter run through
// a tsb_build handle of its own, with the GIL released.
void bind_build_runs(pybind11::module_& module);
