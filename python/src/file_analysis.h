#pragma once

#include <pybind11/pybind11.h>

#include "file_handle_lock.h"

// The analysis calls of _tsb.Handle: headroom, the network and its tensors,
// the register groups and network, and the comparison of two files, each a
// record's fields as a dict keyed by the names of tsb._records.
void add_analysis_calls(pybind11::class_<Handle>& handle);
