#pragma once

#include <cstddef>

// The bytes of a network information file, read whole. The loader parses
// these bytes, and the register trailer stores exactly them, so what the
// registers are made from is what the archive carries.

// Largest network information file taken: far above any real one (a few
// KiB), and it keeps a device or a runaway file from filling the memory.
inline constexpr size_t kNetworkInfoMaxSize = 16u << 20;  // 16 MiB

struct NetworkInfoText {
    char* bytes = nullptr;
    size_t length = 0;

    NetworkInfoText() = default;
    NetworkInfoText(const NetworkInfoText&) = delete;
    NetworkInfoText& operator=(const NetworkInfoText&) = delete;
    ~NetworkInfoText();
};

// Reads the file named by path whole into text. Returns 0, or -1 after one
// "[DNN_LOADER][ERROR] " line (file cannot be opened or read, is larger than
// kNetworkInfoMaxSize, or there is no memory for it).
int read_network_info_text(const char* path, NetworkInfoText* text);
