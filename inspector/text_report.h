#pragma once

#include <cstdio>
#include <string>

#include "tsb_model.h"

// Prints the readable report of a .tsb file: sizes, every package with its
// images, the trailer's members, the register records and the network summary.
void print_text_report(FILE* out, const std::string& path, const TsbModel& model);
