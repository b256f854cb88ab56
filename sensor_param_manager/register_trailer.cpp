/*
 * Builds the register trailer by two routes: append_register_trailer reads a file and writes
 * through the run's descriptor, while register_trailer_in_memory takes the text and writes to a
 * memory stream. Both preset a table, register it with the loader, load it and turn it into
 * register records; write_members then stores those records followed by the source text. The
 * loader works on whichever table was registered last, so presetting and registering must come
 * before loading, and TableRelease undoes the registration on every way out.
 */
#include "register_trailer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dnn_network_info.h"
#include "network_info_loader.h"
#include "network_table_presets.h"
#include "register_sequence.h"
#include "register_trailer_format.h"
#include "run_messages.h"
#include "scoped_archive.h"
#include "scoped_resources.h"

namespace {

// Releases the table's output tensor arrays and unregisters it from the
// loader when the call ends, so nothing points into the call's storage
// afterwards.
struct TableRelease {
    sc_dnn_nw_info_t* table;
    ~TableRelease() {
        release_output_tensor_arrays(table, kNetworkTableSize);
        set_dnn_nw_info_table(nullptr);
    }
};

// libarchive's codes fall with severity: ARCHIVE_OK is 0, ARCHIVE_WARN -20, ARCHIVE_FAILED -25 and
// ARCHIVE_FATAL -30. A warning therefore still counts as success.
bool write_failed(int result) {
    return result < ARCHIVE_WARN;
}

// Writes one regular member with permissions 644: header, then data.
int write_member(struct archive* writer, const char* name, const void* data, size_t length) {
    const ScopedArchiveEntry entry(archive_entry_new());
    if (!entry) {
        return -1;
    }
    archive_entry_set_pathname(entry.get(), name);
    // The size has to be known before the header is written, because a cpio header precedes the
    // data and carries its length.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(length));
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), kTrailerMemberPermissions);
    if (write_failed(archive_write_header(writer, entry.get()))) {
        return -1;
    }
    // An empty member consists of its header alone.
    if (length == 0) {
        return 0;
    }
    la_ssize_t written = archive_write_data(writer, data, length);
    // A short write is a failure too. The sign is tested before the cast, which would turn a
    // negative result into a huge length.
    return written >= 0 && static_cast<size_t>(written) == length ? 0 : -1;
}

// Writes the members in the order the trailer holds them.
int write_members(struct archive* writer, const uint8_t* registers, uint32_t register_bytes,
                  const char* network_info, size_t network_info_length) {
    static_assert(kTrailerMemberCount == 2, "each member's contents are chosen below");
    for (const char* name : kTrailerMemberNames) {
        // The contents follow the name, not the position, so the order is decided by
        // kTrailerMemberNames alone. Any name other than kRegistersMemberName receives the network
        // information text.
        const bool is_registers = std::strcmp(name, kRegistersMemberName) == 0;
        const int written = is_registers
                                ? write_member(writer, name, registers, register_bytes)
                                : write_member(writer, name, network_info, network_info_length);
        if (written != 0) {
            return -1;
        }
    }
    return 0;
}

// A stream that writes into a block of memory, and that block.
struct MemoryStream {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* stream = nullptr;
    // The C library keeps the addresses of bytes and length and updates both when the stream is
    // flushed or closed, so this object must stay where it is; copying is deleted below.
    MemoryStream() { stream = open_memstream(&bytes, &length); }
    ~MemoryStream() {
        // The stream is closed before the block is freed, since closing may still write into it.
        // The block belongs to this object even after the stream is closed.
        if (stream != nullptr) {
            fclose(stream);
        }
        free(bytes);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

// Writes the archive through the descriptor of output.
int write_archive_to(RunOutput& output, const uint8_t* registers, uint32_t register_bytes,
                     const NetworkInfoText& network_info) {
    ScopedArchiveWriter archive(archive_write_new());
    struct archive* writer = archive.writer;
    // The chain stops at the first step that fails; filter, block size and format must be set
    // before the archive is opened. A last block size of 1 keeps libarchive from padding the end
    // of the archive to a full block. The descriptor stays open afterwards and remains the
    // output's.
    if (writer == nullptr || write_failed(archive_write_add_filter_none(writer)) ||
        write_failed(archive_write_set_bytes_in_last_block(writer, 1)) ||
        write_failed(archive_write_set_format_cpio_newc(writer)) ||
        write_failed(archive_write_open_fd(writer, output.fd)) ||
        write_members(writer, registers, register_bytes, network_info.bytes, network_info.length) !=
            0) {
        return -1;
    }
    // Closing writes the end-of-archive entry and whatever is still buffered, so its result
    // decides success as much as the writes before it.
    return write_failed(close_archive_writer(archive)) ? -1 : 0;
}

}  // namespace

int write_register_trailer_archive(FILE* out, const uint8_t* registers, uint32_t register_bytes,
                                   const char* network_info, size_t network_info_length) {
    // Takes the same steps as write_archive_to, so both give the same archive for the same input.
    // The stream is not closed here: the caller still owns it and has to flush or close it.
    ScopedArchiveWriter archive(archive_write_new());
    struct archive* writer = archive.writer;
    if (writer == nullptr || write_failed(archive_write_add_filter_none(writer)) ||
        write_failed(archive_write_set_bytes_in_last_block(writer, 1)) ||
        write_failed(archive_write_set_format_cpio_newc(writer)) ||
        write_failed(archive_write_open_FILE(writer, out)) ||
        write_members(writer, registers, register_bytes, network_info, network_info_length) != 0) {
        return -1;
    }
    return write_failed(close_archive_writer(archive)) ? -1 : 0;
}

uint32_t register_records_from_text(const char* text, size_t length, const char* name,
                                    uint8_t* registers, LoadedTableVisitor visit, void* context) {
    NetworkTable table;
    // Presetting comes before the release guard is set up, because the guard also runs after a
    // failed load and must not meet uninitialised pointers in the table.
    preset_network_table(table);
    set_dnn_nw_info_table(table);
    // Declared after table, so it is destroyed first, while the table still exists.
    TableRelease release{table};
    if (load_dnn_nw_info_text(text, length, name, SC_OPTION_BINNING_OPT_NONE) != 0) {
        return 0;
    }
    // The visitor may use the table only during this call; its output tensor arrays are released
    // when this function returns.
    if (visit != nullptr) {
        visit(context, get_dnn_nw_info(), get_num_of_networks());
    }
    return i2c_from_network_info(nullptr, registers, kRegisterBufferSize, get_dnn_nw_info(),
                                 get_num_of_networks(), SC_OPTION_BINNING_OPT_NONE);
}

int register_trailer_in_memory(const char* text, size_t length, const char* name,
                               std::vector<uint8_t>& records, std::vector<uint8_t>& archive,
                               LoadedTableVisitor visit, void* context) {
    // Results of an earlier call are dropped first, so a failure cannot leave them behind. If only
    // the archive fails, records keeps the new register bytes.
    records.clear();
    archive.clear();
    // Not cleared: the register sequence writes every byte it counts.
    const std::unique_ptr<uint8_t[]> registers(new (std::nothrow) uint8_t[kRegisterBufferSize]);
    if (!registers) {
        errno = ENOMEM;
        return -1;
    }
    const uint32_t register_bytes =
        register_records_from_text(text, length, name, registers.get(), visit, context);
    if (register_bytes == 0) {
        return -1;
    }
    // Only the bytes that were written are copied, 392 for the full list, not the whole buffer.
    records.assign(registers.get(), registers.get() + register_bytes);
    MemoryStream memory;
    if (memory.stream == nullptr ||
        write_register_trailer_archive(memory.stream, registers.get(), register_bytes, text,
                                       length) != 0) {
        return -1;
    }
    // The stream must be closed before memory.bytes and memory.length are read, as they are final
    // only then.
    const int closed = fclose(memory.stream);
    // Cleared even when closing failed, so that the destructor does not close the stream a second
    // time.
    memory.stream = nullptr;
    if (closed != 0) {
        return -1;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(memory.bytes);
    archive.assign(bytes, bytes + memory.length);
    return 0;
}

RunStatus append_register_trailer(const char* network_info_path, RunOutput& output) {
    NetworkTable table;
    preset_network_table(table);
    set_dnn_nw_info_table(table);
    TableRelease release{table};

    // The file is read once: the registers are made from these bytes and the
    // member "network_info.txt" is exactly these bytes, even if the file
    // changes while the trailer is written.
    NetworkInfoText network_info;
    // Passing network_info makes the loader hand back the bytes it parsed, which are archived
    // further down.
    if (load_dnn_nw_info_file(network_info_path, SC_OPTION_BINNING_OPT_NONE, &network_info) != 0) {
        run_error("Failed to read network info from file: %s\n", network_info_path);
        return RunStatus::ParameterFileError;
    }
    const sc_dnn_nw_info_t* networks = get_dnn_nw_info();
    uint8_t network_count = get_num_of_networks();

    uint8_t registers[kRegisterBufferSize];
    // The records are made before anything is written, so a failure up to this point leaves the
    // output untouched.
    uint32_t register_bytes = i2c_from_network_info(nullptr, registers, sizeof registers, networks,
                                                    network_count, SC_OPTION_BINNING_OPT_NONE);
    // No bytes come back, for example, when the number of loaded networks is not exactly 1.
    if (register_bytes == 0) {
        run_error("Can't readt information\n");
        return RunStatus::InternalError;
    }
    // A failure here can come after part of the archive has already gone to the descriptor.
    if (write_archive_to(output, registers, register_bytes, network_info) != 0) {
        run_error("Can't write file %s\n", output.name);
        return RunStatus::InternalError;
    }
    return RunStatus::Ok;
}
