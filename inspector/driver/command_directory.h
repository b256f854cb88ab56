#pragma once

#include <string>

#include "inspect_outcome.h"

// -C DIR: the command of --verify, --plan and --provenance runs in DIR, and
// the relative names a statement records are read from there; FILE and
// STATEMENT keep being named from the folder tsbinfo was started in.

// The name by which the file that name gives from the current folder is
// found once the folder is directory: name itself when directory is empty
// or name is absolute, else the current folder's path and name.
std::string path_from_start(const std::string& directory, const std::string& name);

// Enters directory (nothing when it is empty). An Input fault "DIR: cannot
// enter: why" when it cannot.
InspectOutcome enter_command_directory(const std::string& directory);
