/*
 * Splits the raw register member into records, tags each with the group of its slot, and condenses
 * the result into a network summary. Groups depend on a record's position in the register list.
 * The summary searches by address alone, so order matters only between duplicates.
 */
#include "register_view.h"

#include "register_record.h"
#include "register_sequence.h"

namespace {
constexpr uint16_t kModeRegister = 0xD750;
constexpr uint16_t kInputUnitsRegister = 0x305E;
constexpr uint16_t kOutputUnitsRegister = 0x3060;
}  // namespace

std::vector<RegisterView> view_registers(const std::vector<uint8_t>& member) {
    std::vector<RegisterView> registers;
    // A trailing partial record is dropped: 20 bytes give two 7-byte records and leave 6 unread.
    for (size_t i = 0; (i + 1) * kRegisterRecordSize <= member.size(); ++i) {
        const RegisterRecord record = load_register_record(member.data() + i * kRegisterRecordSize);
        RegisterView view;
        view.index = static_cast<uint32_t>(i + 1);
        view.addr = record.addr;
        view.width = record.size;
        view.value = record.val;
        view.group = register_group(i, view.addr, view.width);
        registers.push_back(view);
    }
    return registers;
}

const char* register_group(size_t index, uint16_t addr, uint8_t width) {
    // The bound is tested first, since a member can hold more records than the list.
    if (index < kDnnRegisterCount && kDnnRegisterList[index].addr == addr &&
        kDnnRegisterList[index].width == width) {
        return kDnnRegisterList[index].group;
    }
    return "?";
}

const char* network_sequence_name(uint32_t mode) {
    switch (mode) {
        case 1:
            return "single-channel";
        case 2:
            return "three-channel";
        case 5:
            return "Bayer";
        default:
            return "unknown";
    }
}

NetworkSummary summarise_network(const std::vector<RegisterView>& registers) {
    NetworkSummary summary;
    bool mode = false;
    bool input = false;
    bool output = false;
    for (const RegisterView& view : registers) {
        // The first record at an address wins; later duplicates are ignored.
        if (view.addr == kModeRegister && !mode) {
            mode = true;
            summary.mode = view.value;
        } else if (view.addr == kInputUnitsRegister && !input) {
            input = true;
            summary.input_units = view.value;
        } else if (view.addr == kOutputUnitsRegister && !output) {
            output = true;
            summary.output_units = view.value;
        }
    }
    // Presence alone counts: with mode 3 the summary can be known and its sequence still
    // "unknown".
    summary.known = mode && input && output;
    summary.sequence = network_sequence_name(summary.mode);
    return summary;
}
