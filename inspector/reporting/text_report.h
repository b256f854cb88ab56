#pragma once

#include <cstdio>
#include <string>

#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// Prints the readable report of a .tsb file: its size and digest, what it
// carries (the weights and the network of its network_info.txt), every package
// with its fill bar and images, the trailer's members, the register records
// and the sizes they give; each image, package, member and the weights with
// their SHA-256 digests.
void print_text_report(FILE* out, const std::string& path, const TsbModel& model,
                       const CheckResult& check, const TsbDigests& digests);
