#pragma once

#include <string>

#include "inspect_outcome.h"
#include "run_status.h"

#include "tsb.h"

#define TSB_TEXT_OF(x) #x
#define TSB_TEXT(x) TSB_TEXT_OF(x)

// The library's version string, as tsb_version() gives it, from tsb.h's
// numbers (which the build checks against the project's version).
inline constexpr char kLibraryVersion[] =
    TSB_TEXT(TSB_VERSION_MAJOR) "." TSB_TEXT(TSB_VERSION_MINOR) "." TSB_TEXT(TSB_VERSION_PATCH);

// The code of an inspector fault: input faults TSB_E_INPUT, machine faults
// TSB_E_NOMEM for want of memory (ENOMEM), else TSB_E_IO.
int code_of_fault(const InspectOutcome& fault);

// The code of a build's status (0 for Ok).
int code_of_status(RunStatus status);

// Keeps message in slot and returns code, so that a call can end with
//   return fail(file->error, TSB_E_ARGUMENT, "package index out of range");
int fail(std::string& slot, int code, std::string message);
