// Fuzzes the network information loader with arbitrary file contents, together
// with the register sequence and the register trailer built from what it
// loads: the whole append_register_trailer step on an empty output, a memory
// file adopted as the run's output as tsbinfo --verify makes one.

#include <archive.h>
#include <archive_entry.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "input_snapshot.h"
#include "replacement_output.h"
#include "scoped_archive.h"
#include "sensor_param_manager.h"

namespace {

// Reads the trailer back with libarchive and compares it with what the step
// must have written: the 392 register bytes and the input file unchanged.
void check_trailer(const std::string& trailer, const uint8_t* data, size_t size) {
    const ScopedArchiveReader reader(archive_read_new());
    archive_read_support_format_cpio(reader.get());
    if (archive_read_open_memory(reader.get(), trailer.data(), trailer.size()) != ARCHIVE_OK) {
        fuzz_fail("the trailer cannot be opened as an archive");
    }
    struct archive_entry* entry = nullptr;
    std::string member;
    char piece[8192];
    for (int index = 0; index < 2; ++index) {
        if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_OK) {
            fuzz_fail("a trailer member is missing");
        }
        member.clear();
        for (;;) {
            const la_ssize_t n = archive_read_data(reader.get(), piece, sizeof piece);
            if (n < 0) {
                fuzz_fail("a trailer member cannot be read");
            }
            if (n == 0) {
                break;
            }
            member.append(piece, static_cast<size_t>(n));
        }
        const char* name = archive_entry_pathname(entry);
        if (index == 0 && (std::strcmp(name, kRegistersMemberName) != 0 ||
                           member.size() != kDnnRegisterSequenceBytes)) {
            fuzz_fail("the register member is not the 392 register bytes");
        }
        if (index == 1 &&
            (std::strcmp(name, kNetworkInfoMemberName) != 0 || member.size() != size ||
             (size > 0 && std::memcmp(member.data(), data, size) != 0))) {
            fuzz_fail("the network information member differs from the input");
        }
    }
    if (archive_read_next_header(reader.get(), &entry) != ARCHIVE_EOF) {
        fuzz_fail("the trailer holds more than two members");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = fuzz_path(kNetworkInfoMemberName);
    static const int memory = memfd_create("fuzz-output", MFD_CLOEXEC);
    if (memory < 0 || fuzz_write_file(input, data, size) != 0 || ftruncate(memory, 0) != 0 ||
        lseek(memory, 0, SEEK_SET) != 0) {
        fuzz_fail("cannot write the input file or empty the output");
    }

    // Each run has its inputs of its own, as a program run has.
    const InputSnapshotScope snapshot;
    RunStatus status = RunStatus::Ok;
    {
        RunOutput output;
        adopt_output_descriptor(output, memory, "out.tsb");
        status = append_register_trailer(input.c_str(), output);
    }
    const off_t length = lseek(memory, 0, SEEK_END);
    std::string written(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length < 0 || (length > 0 && pread(memory, written.data(), written.size(), 0) != length)) {
        fuzz_fail("the output cannot be read back");
    }
    switch (status) {
        case RunStatus::Ok:
            check_trailer(written, data, size);
            break;
        case RunStatus::ParameterFileError:
        case RunStatus::InternalError:
            if (!written.empty()) {
                fuzz_fail("a failed trailer step left bytes in the output");
            }
            break;
        default:
            fuzz_fail("the trailer step gave a status it never gives");
    }
    return 0;
}
