#pragma once

#include <string>

// Creates a new empty file with mkstemp in $TMPDIR (or /tmp), readable and
// writable only by the user. Returns its descriptor and sets path, or -1.
int create_temp_file(std::string& path);
