/*
 * Packs and unpacks one register record field by field through the little-endian helpers, so
 * neither struct padding nor host byte order reaches the stream.
 */
#include "register_record.h"

#include "byte_order.h"

uint32_t i2c_access_write_buffer(uint8_t* buffer, uint32_t position, uint16_t addr, uint32_t val,
                                 uint8_t size) {
    uint8_t* record = buffer + position;
    // With addr 0xD750, size 1 and val 2 the bytes become 50 D7 01 02 00 00 00.
    store_le16(record + kRegisterRecordAddrOffset, addr);
    record[kRegisterRecordSizeOffset] = size;
    store_le32(record + kRegisterRecordValOffset, val);
    return kRegisterRecordSize;
}

RegisterRecord load_register_record(const uint8_t* src) {
    RegisterRecord record{};
    record.addr = load_le16(src + kRegisterRecordAddrOffset);
    record.size = src[kRegisterRecordSizeOffset];
    record.val = load_le32(src + kRegisterRecordValOffset);
    return record;
}
