#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "dnn_network_info.h"
#include "register_trailer_format.h"
#include "replacement_output.h"
#include "run_status.h"

// Appends the register trailer through the run's output: a cpio "newc"
// archive with the members "vsr820_regs" (the 56 register records generated
// from the network information file) and "network_info.txt" (that file, byte
// for byte). The network information file is read once; both members come
// from those bytes. Returns Ok, ParameterFileError when the network
// information cannot be loaded (nothing is written then), or InternalError
// when no register bytes are made or the output cannot be written; each
// failure prints one line on standard error.
RunStatus append_register_trailer(const char* network_info_path, RunOutput& output);

// Writes the trailer archive onto an open stream: "vsr820_regs" with the
// register bytes, then "network_info.txt" with the text, byte for byte.
// Returns 0 or -1; prints nothing.
int write_register_trailer_archive(FILE* out, const uint8_t* registers, uint32_t register_bytes,
                                   const char* network_info, size_t network_info_length);

// The register records that the trailer makes for a network information text
// in memory: written into registers (kRegisterBufferSize bytes); returns their
// byte count, or 0 when the loader refuses the text (its lines go through
// loader_message) or no record is made. name stands for the file in messages.
// When visit is given, it sees the loaded table and its network count after a
// successful load, before the table is released.
using LoadedTableVisitor = void (*)(void* context, const sc_dnn_nw_info_t* table,
                                    uint8_t num_of_networks);
uint32_t register_records_from_text(const char* text, size_t length, const char* name,
                                    uint8_t* registers, LoadedTableVisitor visit = nullptr,
                                    void* context = nullptr);

// The trailer that append_register_trailer appends for a network information
// text, built in memory from the text: the register records
// (register_records_from_text, which also calls visit) into records and the
// whole archive into archive. Returns 0; -1 when no record is made (the
// loader refuses the text, or its allocation fails: errno is then ENOMEM;
// records stays empty) or when the archive cannot be built.
int register_trailer_in_memory(const char* text, size_t length, const char* name,
                               std::vector<uint8_t>& records, std::vector<uint8_t>& archive,
                               LoadedTableVisitor visit = nullptr, void* context = nullptr);

// Size of the member "vsr820_regs" buffer.
inline constexpr unsigned kRegisterBufferSize = 102400;
