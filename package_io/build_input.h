#pragma once

#include <cstddef>

// An input of a build: a file by name (taken relative to the run's base
// folder), or bytes the caller holds, entered in the run's input snapshot
// under name before the run starts and read from there like a file.
struct BuildInput {
    const char* name = nullptr;  // the file's path, or the name the bytes go by in messages
    const void* data = nullptr;  // the bytes, when in_memory
    size_t size = 0;
    bool in_memory = false;
};

// Whether input names something (a null or empty name names nothing).
inline bool build_input_given(const BuildInput& input) {
    return input.name != nullptr && input.name[0] != '\0';
}

// A file input by name.
inline BuildInput build_input_file(const char* path) {
    BuildInput input;
    input.name = path;
    return input;
}
