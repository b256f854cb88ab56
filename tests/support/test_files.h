#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with all
// its contents when the object goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Path of a name inside the directory.
    std::string path(const std::string& name) const;

    std::string root;
};

void write_file(const std::string& path, const Bytes& bytes);
void write_text(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);

// Pseudo-random bytes of the given length, repeatable from the seed, so that
// two images made with different seeds differ everywhere.
Bytes pattern_bytes(size_t length, uint32_t seed);

Bytes text_bytes(const std::string& text);

// What a directory holds, recursively, for comparing it before and after a
// run: each entry's path below dir maps to its kind and contents ("file:"
// and the bytes, "link:" and the target, "dir", "fifo", "other").
std::map<std::string, std::string> directory_snapshot(const std::string& dir);
