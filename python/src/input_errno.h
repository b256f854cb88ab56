#pragma once

#include <string>

// The errno behind a build's input libtsb could not use (a build handle
// keeps no errno), found out after the fact by asking the system the same
// question again: what opening the path gives now. 0 when the system finds
// no fault.
int path_errno(const std::string& path);
