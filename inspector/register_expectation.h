#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "tsb_model.h"

// The register records that the project's own loader and register sequence
// make from the trailer's network_info.txt member, as the packager would.
struct RegisterExpectation {
    bool member_copied = false;  // the member could be taken out of the archive
    std::string copy_error;
    bool loaded = false;           // the loader accepted it
    std::string loader_output;     // the loader's lines, kept back from standard error
    std::vector<uint8_t> records;  // expected "vsr820_regs" bytes
    // Summary of the loaded network.
    int input_format = 0;
    uint8_t network_count = 0;
};

// Copies the member to a temporary file (removed again), loads it and
// generates the records. Returns 0 when records were generated, else -1 with
// the reason in the expectation.
int expect_registers(const ByteSource& source, const TsbModel& model,
                     RegisterExpectation& expectation);
