#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The "vsr820_regs" member read as 7-byte register records, with the group
// each record's slot belongs to in the project's register list.
struct RegisterView {
    uint32_t index = 0;  // from 1
    uint16_t addr = 0;
    uint8_t width = 0;
    uint32_t value = 0;
    std::string group;  // "?" when the slot does not match the list
};

std::vector<RegisterView> view_registers(const std::vector<uint8_t>& member);

// The one-line network summary that the records imply.
struct NetworkSummary {
    bool known = false;  // the mode record and both size records are present
    uint32_t mode = 0;
    std::string sequence;  // "three-channel", "single-channel", "Bayer" or "unknown"
    uint32_t input_units = 0;
    uint32_t output_units = 0;
};

NetworkSummary summarise_network(const std::vector<RegisterView>& registers);
