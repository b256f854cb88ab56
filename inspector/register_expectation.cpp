#include "register_expectation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "loader_messages.h"
#include "register_trailer.h"
#include "register_trailer_format.h"

namespace {

// The loader's lines go into a string while the text is loaded.
struct LoaderLines {
    std::string* text;
    explicit LoaderLines(std::string* into) : text(into) {
        set_loader_message_sink(
            [](void* context, const char* line) {
                std::string& collected = *static_cast<std::string*>(context);
                // Bounded: a text with many faults cannot grow this without end.
                if (collected.size() < 65536) {
                    collected += line;
                }
            },
            text);
    }
    ~LoaderLines() { set_loader_message_sink(nullptr, nullptr); }
    LoaderLines(const LoaderLines&) = delete;
    LoaderLines& operator=(const LoaderLines&) = delete;
};

// A stream that writes into a block of memory, and that block.
struct MemoryStream {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* stream = nullptr;
    MemoryStream() { stream = open_memstream(&bytes, &length); }
    ~MemoryStream() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
        std::free(bytes);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

}  // namespace

ExpectationStatus expect_trailer(const uint8_t* text, size_t length,
                                 RegisterExpectation& expectation) {
    // Not cleared: the register sequence writes every byte it counts.
    const std::unique_ptr<uint8_t[]> registers(new (std::nothrow) uint8_t[kRegisterBufferSize]);
    if (!registers) {
        return ExpectationStatus::Failed;
    }
    uint32_t register_bytes = 0;
    {
        LoaderLines lines(&expectation.loader_output);
        // The loader reports a failed allocation like a fault of the text;
        // errno tells the two apart.
        errno = 0;
        register_bytes = register_records_from_text(reinterpret_cast<const char*>(text), length,
                                                    kNetworkInfoMemberName, registers.get());
    }
    if (register_bytes == 0) {
        return errno == ENOMEM ? ExpectationStatus::Failed : ExpectationStatus::Refused;
    }
    expectation.loaded = true;
    expectation.records.assign(registers.get(), registers.get() + register_bytes);

    MemoryStream memory;
    if (memory.stream == nullptr ||
        write_register_trailer_archive(memory.stream, registers.get(), register_bytes,
                                       reinterpret_cast<const char*>(text), length) != 0) {
        return ExpectationStatus::Failed;
    }
    const int closed = std::fclose(memory.stream);
    memory.stream = nullptr;
    if (closed != 0) {
        return ExpectationStatus::Failed;
    }
    const uint8_t* archive = reinterpret_cast<const uint8_t*>(memory.bytes);
    expectation.trailer.assign(archive, archive + memory.length);
    return ExpectationStatus::Ok;
}
