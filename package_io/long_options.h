#pragma once

#include <getopt.h>

// The GNU long options both programs take, for getopt_long: --help prints the
// usage text and --version the version line.
enum LongOptionCode { kHelpOption = 0x100, kVersionOption };
inline constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};
