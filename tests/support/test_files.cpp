/*
 * File helpers for the tests: a temporary directory bound to an object's life, whole-file reads
 * and writes, repeatable test bytes and a snapshot of a directory tree. The text functions go
 * through the byte ones, and the snapshot reads regular files with read_file, so contents stay
 * binary throughout.
 */
#include "test_files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sdt-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    root = pattern;
}

TempDir::~TempDir() {
    // Taking an error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string TempDir::path(const std::string& name) const {
    return root + "/" + name;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, text_bytes(text));
}

Bytes read_file(const std::string& path) {
    // In one read of the file's size: the fault-injection tests read
    // multi-MiB outputs hundreds of times.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Keeps only what was really read, should the file yield less than its size promised.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

Bytes pattern_bytes(size_t length, uint32_t seed) {
    Bytes bytes(length);
    // Unsigned arithmetic wraps, which gives the same bytes on every run. With seed 0 the state
    // starts at 1, becomes 0x41C67EA6, and the first byte is 0xC6.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::map<std::string, std::string> directory_snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ignored)) {
        const std::string path = entry.path().string();
        // Cuts off dir and one slash, so dir must come without a trailing slash: "/t/d/a/b" below
        // "/t/d" becomes "a/b".
        const std::string name = path.substr(dir.size() + 1);
        struct stat st {};
        // lstat looks at a link itself, so a link is recorded by its target and not as the file it
        // leads to.
        if (lstat(path.c_str(), &st) != 0) {
            entries[name] = "gone";
        } else if (S_ISREG(st.st_mode)) {
            const Bytes bytes = read_file(path);
            entries[name] = "file:" + std::string(bytes.begin(), bytes.end());
        } else if (S_ISLNK(st.st_mode)) {
            entries[name] = "link:" + std::filesystem::read_symlink(path, ignored).string();
        } else if (S_ISDIR(st.st_mode)) {
            entries[name] = "dir";
        } else if (S_ISFIFO(st.st_mode)) {
            entries[name] = "fifo";
        } else {
            entries[name] = "other";
        }
    }
    return entries;
}
