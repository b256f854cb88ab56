#pragma once

#include <string>

#include "inspect_outcome.h"
#include "run_status.h"

// The library's version string, as tsb_version() gives it.
inline constexpr char kLibraryVersion[] = "1.1.1";

// The code of an inspector fault: input faults TSB_E_INPUT, machine faults
// TSB_E_NOMEM when the message says so, else TSB_E_IO.
int code_of_fault(const InspectOutcome& fault);

// The code of a build's status (0 for Ok).
int code_of_status(RunStatus status);

// Keeps message in slot and returns code, so that a call can end with
//   return fail(file->error, TSB_E_ARGUMENT, "package index out of range");
int fail(std::string& slot, int code, std::string message);
