#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dnn_network_info.h"

// The DNN register sequence: 56 register writes that set up the sensor's
// accelerator for one network. The list of addresses and widths is fixed; the
// input format chooses only the values.

// One entry of the register list. `group` names what the register belongs to:
// "mode", "matrix", "clip", "channel", "offset", "Y gain" or "sizes".
struct DnnRegisterSlot {
    uint16_t addr;
    uint8_t width;
    const char* group;
};

inline constexpr size_t kDnnRegisterCount = 56;
inline constexpr uint32_t kDnnRegisterSequenceBytes = 392;  // 56 records of 7 bytes

// The register list, in the order in which the sequence writes it.
extern const DnnRegisterSlot kDnnRegisterList[kDnnRegisterCount];

enum class DnnSequenceKind {
    ThreeChannel,   // RGB and BGR, mode code 2
    SingleChannel,  // Y, or binning option 1; mode code 1
    Bayer,          // BayerRGB, mode code 5
};

// The sequence for a network record: binning option 1 first, then the format.
DnnSequenceKind dnn_sequence_kind(const sc_dnn_nw_info_t* network, sc_option_binning_opt_t binning);

// Number of 2560-byte units in x, a started unit counting whole (32-bit arithmetic).
uint32_t dnn_size_units(uint32_t x);

// units(dnnHeaderSize) + units(inputTensorSize).
uint32_t dnn_input_size_units(const sc_dnn_nw_info_t* network);

// units(dnnHeaderSize) + the units of each output tensor, each taken by itself.
uint32_t dnn_output_size_units(const sc_dnn_nw_info_t* network);

// The 56 values of the chosen sequence, in list order.
void dnn_register_values(const sc_dnn_nw_info_t* network, sc_option_binning_opt_t binning,
                         uint32_t (&values)[kDnnRegisterCount]);

// Writes the register records for the first record of the table into buffer,
// the first at offset 0, as long as each whole record fits into capacity.
// Returns the bytes written: 392 when the whole list fits, fewer when the
// capacity cuts it short, 0 when the table is absent, num_of_networks is not 1,
// or not even one record fits. The stream is not used: the records always go
// to the buffer.
uint32_t i2c_from_network_info(FILE* stream, uint8_t* buffer, uint32_t capacity,
                               const sc_dnn_nw_info_t* table, uint8_t num_of_networks,
                               sc_option_binning_opt_t binning);
