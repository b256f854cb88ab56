#pragma once

#include <cstddef>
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

// The group of record index (from 0) in the register list, when its slot
// matches the list (address and width); "?" otherwise.
const char* register_group(size_t index, uint16_t addr, uint8_t width);

// The one-line network summary that the records imply.
struct NetworkSummary {
    bool known = false;  // the mode record and both size records are present
    uint32_t mode = 0;
    std::string sequence;  // "three-channel", "single-channel", "Bayer" or "unknown"
    uint32_t input_units = 0;
    uint32_t output_units = 0;
};

NetworkSummary summarise_network(const std::vector<RegisterView>& registers);

// The sequence a mode record's value names: "three-channel", "single-channel",
// "Bayer" or "unknown".
const char* network_sequence_name(uint32_t mode);

// Size in bytes of the units in which the register sequence gives the sizes of
// the accelerator's input and output side.
inline constexpr uint32_t kRegisterSizeUnit = 2560;
