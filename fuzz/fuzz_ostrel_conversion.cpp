// Fuzzes the whole Ostrel conversion with an arbitrary input file: read,
// magic and length checks, the word-swapped output and the register trailer.

#include <cstdint>
#include <cstring>
#include <string>

#include "conversion.h"
#include "fuzz_support.h"

#ifndef FUZZ_NETWORK_INFO
#error "FUZZ_NETWORK_INFO must name a network information file"
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both paths are made on the first call and reused, so each input replaces the file of the one
    // before.
    static const std::string input = fuzz_path("in.lvq");
    static const std::string output = fuzz_path("network.tsb");
    if (fuzz_write_file(input, data, size) != 0) {
        fuzz_fail("cannot write the input file");
    }
    ::remove(output.c_str());

    const RunStatus status = convert_lvq_file(input.c_str(), output.c_str(), FUZZ_NETWORK_INFO);
    std::string written;
    // Any earlier output was removed before the conversion, so a file found here was written by
    // this run.
    const bool exists = fuzz_read_file(output, written) == 0;
    const bool starts_well = size >= 4 && std::memcmp(data, "4649", 4) == 0;
    switch (status) {
        // The size must be strictly exceeded, because the trailer follows the swapped words.
        case RunStatus::Ok:
            // The input word-swapped, followed by a trailer.
            if (!starts_well || size % 4 != 0 || !exists || written.size() <= size) {
                fuzz_fail("a successful conversion without a sound input or output");
            }
            // Each group of four bytes is reversed: for i = 5 the index is 4 + 3 - 1 = 6, and for
            // i = 4 it is 7. The length is a multiple of 4 here, so the index stays inside data.
            for (size_t i = 0; i < size; ++i) {
                if (static_cast<uint8_t>(written[i]) != data[(i & ~size_t{3}) + 3 - (i & 3)]) {
                    fuzz_fail("the output is not the input word-swapped");
                }
            }
            break;
        case RunStatus::DataError:
            if (exists) {
                fuzz_fail("an input refused as data left an output file");
            }
            break;
        // This status is accepted only for an input with the right first four bytes whose length
        // is not a multiple of 4, such as 4649 followed by one byte, and only if no output is
        // left.
        case RunStatus::InternalError:
            if (!starts_well || size % 4 == 0 || exists) {
                fuzz_fail("Internal Error for an input that could be converted");
            }
            break;
        default:
            fuzz_fail("the conversion gave a status it never gives here");
    }
    return 0;
}
