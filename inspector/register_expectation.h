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
struct RegisterExpectation {
    bool loaded = false;           // the loader accepted the text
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
