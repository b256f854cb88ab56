#pragma once

#include "converter_request.h"
#include "packager_request.h"

// A request of either program.
enum class BuildProgram { Vendrak, Ostrel };

const char* build_program_name(BuildProgram program);

struct BuildRequest {
    BuildProgram program = BuildProgram::Vendrak;
    PackagerRequest packager;    // for Vendrak
    ConverterRequest converter;  // for Ostrel
};
