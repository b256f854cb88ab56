// Fuzzes the packager's parameter file reader with arbitrary file contents.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "input_snapshot.h"
#include "parameter_file.h"

namespace {

// The search is bounded by the field's capacity, so a missing terminator is found without reading
// past the field. With a capacity of 4, abc passes and abcd fails.
bool terminated(const char* text, size_t capacity) {
    return std::memchr(text, '\0', capacity) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz_path("params.txt");
    if (fuzz_write_file(path, data, size) != 0) {
        fuzz_fail("cannot write the input file");
    }
    // Each run has its inputs of its own, as a program run has.
    const InputSnapshotScope snapshot;
    ImageEntryTable entries;
    const RunStatus status = read_parameter_file(path.c_str(), entries);
    // Arbitrary text may be refused, but only as a parameter file error; any other status stops
    // the fuzzer.
    if (status != RunStatus::Ok && status != RunStatus::ParameterFileError) {
        fuzz_fail("the reader gave a status other than Ok or ParameterFileError");
    }
    // The table is examined only after success. Every entry is looked at, including those the
    // input may not have set, so their text fields must be terminated too.
    if (status == RunStatus::Ok) {
        for (size_t i = 0; i < kImageEntryCount; ++i) {
            if (!terminated(entries[i].file_name, kFileNameCapacity) ||
                !terminated(entries[i].version_str, kVersionStrCapacity)) {
                fuzz_fail("an entry's text is not terminated within its field");
            }
        }
    }
    return 0;
}
