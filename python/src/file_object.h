#pragma once

#include <pybind11/pybind11.h>

// The class _tsb.Handle: one tsb_file handle, its calls made with the GIL
// released and under the handle's own lock, so that Python threads sharing a
// File take turns on it as libtsb requires.
void bind_file_handle(pybind11::module_& module);
