#pragma once

#include <string>

// The errno behind an input libtsb could not use, found out after the fact
// by asking the system the same question again: what opening the path (or
// looking at the descriptor) gives now. 0 when the system finds no fault
// (the input was refused for what it holds, such as its size).
int path_errno(const std::string& path);
int descriptor_errno(int fd);
