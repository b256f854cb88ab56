/*
 * Checks the seven-byte register record in both directions: i2c_access_write_buffer packs address,
 * size and value, and load_register_record unpacks them. The writer takes a start offset and
 * returns the number of bytes it used, so a caller can place records one after another by adding
 * up the results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "register_record.h"

namespace {

struct RecordCase {
    uint16_t addr;
    uint32_t val;
    uint8_t size;
    std::vector<uint8_t> bytes;
};

TEST(RegisterRecord, WritesSevenLittleEndianBytesInAddrSizeValOrder) {
    const RecordCase cases[] = {
        {0xD750, 2, 1, {0x50, 0xD7, 0x01, 0x02, 0x00, 0x00, 0x00}},
        {0x305E, 362, 2, {0x5E, 0x30, 0x02, 0x6A, 0x01, 0x00, 0x00}},
        // Stored whole: never cut down to the register's width.
        {0x3060, 0x10000, 2, {0x60, 0x30, 0x02, 0x00, 0x00, 0x01, 0x00}},
        {0xD784, 0x11223344, 4, {0x84, 0xD7, 0x04, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const RecordCase& c : cases) {
        // The record fills bytes 1 to 7, so bytes 0 and 8 keep 0xEE unless the writer strays
        // outside its seven.
        uint8_t buffer[9];
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(i2c_access_write_buffer(buffer, 1, c.addr, c.val, c.size), 7u);
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_EQ(std::vector<uint8_t>(buffer + 1, buffer + 8), c.bytes) << std::hex << c.addr;
        EXPECT_EQ(buffer[8], 0xEE);

        RegisterRecord back = load_register_record(buffer + 1);
        EXPECT_EQ(back.addr, c.addr);
        EXPECT_EQ(back.size, c.size);
        EXPECT_EQ(back.val, c.val);
    }
}

TEST(RegisterRecord, RecordsLieBackToBack) {
    uint8_t buffer[14];
    uint32_t position = 0;
    // Each returned 7 moves the offset on, from 0 to 7 and then to 14, the end of the buffer.
    position += i2c_access_write_buffer(buffer, position, 0xD750, 2, 1);
    position += i2c_access_write_buffer(buffer, position, 0xABCD, 0x01020304, 4);
    EXPECT_EQ(position, 14u);
    const uint8_t expected[14] = {0x50, 0xD7, 0x01, 0x02, 0x00, 0x00, 0x00,
                                  0xCD, 0xAB, 0x04, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(buffer, expected, sizeof expected), 0);
}

}  // namespace
