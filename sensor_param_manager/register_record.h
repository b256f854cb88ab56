#pragma once

#include <cstddef>
#include <cstdint>

// One register write of the register stream: 7 packed little-endian bytes,
// u16 addr at offset 0, u8 size (access width) at 2, u32 val at 3. Records lie
// back to back with no header or separator; record n starts at 7n.
struct RegisterRecord {
    uint16_t addr;
    uint8_t size;
    uint32_t val;
};

inline constexpr uint32_t kRegisterRecordSize = 7;
inline constexpr size_t kRegisterRecordAddrOffset = 0;
inline constexpr size_t kRegisterRecordSizeOffset = 2;
inline constexpr size_t kRegisterRecordValOffset = 3;

// Writes one record at buffer + position and returns 7, the bytes written.
// Note the argument order (addr, val, size) differs from the byte order
// (addr, size, val). The caller guarantees that position + 7 fits its buffer;
// val is stored whole, never cut down to size bytes.
uint32_t i2c_access_write_buffer(uint8_t* buffer, uint32_t position, uint16_t addr, uint32_t val,
                                 uint8_t size);

// Reads the record that starts at src (7 bytes).
RegisterRecord load_register_record(const uint8_t* src);
