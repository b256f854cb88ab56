#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What our own writers make of the network_info.txt that a trailer carries:
// the register records that the loader and the register sequence give for
// it, and the whole trailer archive that the trailer writer builds from those
// records and that text. A trailer is what the packager and the converter
// write exactly when its bytes are these.
// One output tensor as the loader reads it, with the size it derives.
struct OutputTensorView {
    uint32_t dim_size = 0;
    uint8_t padding = 0;
    uint8_t bytes_per_element = 0;
    uint32_t size = 0;  // (dim_size + padding) * bytes_per_element
};

// One network of the loader's table, in the words of network_info.txt.
struct NetworkView {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t aligned_width = 0;
    uint32_t aligned_height = 0;
    int32_t format = 0;       // sc_input_tensor_format_t
    std::string format_name;  // the inputTensorFormat word of that code
    uint32_t input_size = 0;  // bytes
    uint16_t dnn_header_size = 0;
    std::vector<OutputTensorView> outputs;
};

// What the embedded network_info.txt describes, taken from the same load that
// makes the expected register records: the table's networks, and networkID and
// apParamSize as the text gives them (the table keeps neither as written).
struct NetworkDescription {
    bool loaded = false;
    std::string network_id;     // the value as written; empty without the key
    std::string ap_param_size;  // the value as written; empty without the key
    std::vector<NetworkView> networks;
};

struct RegisterExpectation {
    bool loaded = false;           // the loader accepted the text
    NetworkDescription network;    // set when loaded
    std::string loader_output;     // the loader's lines (collected, never printed)
    std::vector<uint8_t> records;  // expected "vsr820_regs" bytes
    std::vector<uint8_t> trailer;  // expected trailer archive
};

enum class ExpectationStatus {
    Ok,
    Refused,  // the loader refuses the text: a fault of the file
    Failed,   // no memory, or the archive could not be built: a failure of the machine
};

// Loads the text in memory (nothing is written to a file or to standard
// error), generates the records and writes the trailer archive into memory.
ExpectationStatus expect_trailer(const uint8_t* text, size_t length,
                                 RegisterExpectation& expectation);
