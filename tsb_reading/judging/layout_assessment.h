#pragma once

#include <string>
#include <vector>

#include "tsb_model.h"

// Whether the packager, run on what an extraction writes (the images, the
// weights reassembled, the parameter file and -v with the packet version),
// writes the same file again: empty when it does, otherwise the first reason
// it would not. problems are the check's findings: an unsound file is never
// rebuilt the same.
std::string vendrak_layout_problem(const TsbModel& model, const std::vector<Problem>& problems);
