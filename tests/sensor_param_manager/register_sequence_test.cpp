/*
 * Compares the 392 bytes that i2c_from_network_info makes from one network record with tables of
 * values worked out by hand. network_record fills the input, generate runs the call and returns
 * what it wrote, and expected_bytes joins a value table with the addresses and widths of kList.
 * Further tests cover the exported register list, the rounding to size units, small capacities and
 * refused arguments. Records made by network_record point to the shared array g_outputs, so a
 * change to it reaches them all.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sensor_param_manager.h"

namespace {

// The register list as the sensor documents it: address and width, in order.
struct AddrWidth {
    uint16_t addr;
    uint8_t width;
};
// Entry i pairs with value i of the three value tables, and its record starts at byte 7 * i of the
// result: entry 54, 0x305E, starts at byte 378. Moving an entry means changing those tables and
// the indexes used in the tests too.
const AddrWidth kList[56] = {
    {0xD750, 1},                                                                   // mode
    {0xD76C, 2}, {0xD76E, 2}, {0xD770, 2}, {0xD772, 2}, {0xD774, 2}, {0xD776, 2},  // matrix
    {0xD778, 2}, {0xD77A, 2}, {0xD77C, 2}, {0xD77E, 2}, {0xD780, 2}, {0xD782, 2},
    {0xD784, 4}, {0xD788, 4}, {0xD78C, 4},                                         // clip
    {0xD708, 2}, {0xD70A, 1}, {0xD70C, 2}, {0xD70E, 2},                            // channel 0
    {0xD710, 2}, {0xD712, 1}, {0xD714, 2}, {0xD716, 2},                            // channel 1
    {0xD718, 2}, {0xD71A, 1}, {0xD71C, 2}, {0xD71E, 2},                            // channel 2
    {0xD7D8, 4}, {0xD7DC, 4}, {0xD7E0, 4},                                         // clip
    {0xD62A, 2}, {0xD629, 1}, {0xD632, 2}, {0xD630, 1}, {0xD63A, 2}, {0xD638, 1},  // offset
    {0xD600, 1},                                                                   // Y gain
    {0xD684, 2}, {0xD686, 1}, {0xD688, 2}, {0xD68A, 2},                            // 4ch, 0
    {0xD68C, 2}, {0xD68E, 1}, {0xD690, 2}, {0xD692, 2},                            // 4ch, 1
    {0xD694, 2}, {0xD696, 1}, {0xD698, 2}, {0xD69A, 2},                            // 4ch, 2
    {0xD69C, 2}, {0xD69E, 1}, {0xD6A0, 2}, {0xD6A2, 2},                            // 4ch, 3
    {0x305E, 2}, {0x3060, 2},                                                      // sizes
};

// Expected values, written out by hand for the record of network_record().
const uint32_t kThreeChannel[56] = {
    2,                                                                             // mode
    0x101,      0x102,      0x103,      0x104, 0x105, 0x106, 0x107, 0x108, 0x109,  // matrix
    0x10A,      0x10B,      0x10C,                                                 //
    0x11223344, 0x55667788, 0x99AABBCC,                                            // clip
    0x1A0,      1,          0x0F0,      0x010,                                     // channel 0
    0x1A1,      0,          0x0F1,      0x011,                                     // channel 1
    0x1A2,      1,          0x0F2,      0x012,                                     // channel 2
    0x11223344, 0x55667788, 0x99AABBCC,                                            // clip
    0,          0,          0,          0,     0,     0,                           // offset
    0x21,                                                                          // Y gain
    0,          0,          0,          0,     0,     0,     0,     0,     0,
    0,          0,          0,          0,     0,     0,     0,  // four channels
    362,        5,                                               // sizes
};
// With one channel the matrix stays zero and yClip goes to the second clip group alone, at 0xD7D8.
// The YAdd value 0x1234 lands in the first offset register, 0xD62A, which the three-channel table
// leaves at zero.
const uint32_t kSingleChannel[56] = {
    1,                                                                // mode
    0,          0, 0,     0,     0, 0, 0, 0, 0, 0, 0, 0,              // matrix
    0,          0, 0,                                                 // clip
    0x1A0,      1, 0x0F0, 0x010,                                      // channel 0
    0,          0, 0,     0,                                          // channel 1
    0,          0, 0,     0,                                          // channel 2
    0x11223344, 0, 0,                                                 // clip
    0x1234,     0, 0,     0,     0, 0,                                // offset
    0x21,                                                             // Y gain
    0,          0, 0,     0,     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // four channels
    362,        5,                                                    // sizes
};
// The channel values move from the three-channel registers at 0xD708 to the four-channel group at
// 0xD684, where channel 3 has a place too. Matrix, clip and offset are zero although the record
// holds values for them.
const uint32_t kBayer[56] = {
    5,                                               // mode
    0,     0, 0,     0,     0, 0, 0, 0, 0, 0, 0, 0,  // matrix
    0,     0, 0,                                     // clip
    0,     0, 0,     0,     0, 0, 0, 0, 0, 0, 0, 0,  // three channels
    0,     0, 0,                                     // clip
    0,     0, 0,     0,     0, 0,                    // offset
    0x21,                                            // Y gain
    0x1A0, 1, 0x0F0, 0x010,                          // channel 0
    0x1A1, 0, 0x0F1, 0x011,                          // channel 1
    0x1A2, 1, 0x0F2, 0x012,                          // channel 2
    0x1A3, 0, 0x0F3, 0x013,                          // channel 3
    362,   5,                                        // sizes
};

// A table declared with a length other than 56 does not compile here, but one with too few
// initializers does and ends in zeros.
std::vector<uint8_t> expected_bytes(const uint32_t (&values)[56]) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < 56; ++i) {
        uint32_t v = values[i];
        // The width only fills the third byte and does not shorten the value. Value 362 is 0x16A,
        // so entry 54 becomes 5E 30 02 6A 01 00 00.
        bytes.insert(bytes.end(), {static_cast<uint8_t>(kList[i].addr & 0xFF),
                                   static_cast<uint8_t>(kList[i].addr >> 8), kList[i].width,
                                   static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
    return bytes;
}

// Static storage keeps p_outputTensorSizeInfo valid after network_record has returned its record
// by value.
OutputTensorSizeInfo g_outputs[2];

// A network record in which every field the sequence reads holds a value of
// its own, so that a value in the wrong register shows.
sc_dnn_nw_info_t network_record(sc_input_tensor_format_t format) {
    sc_dnn_nw_info_t n{};
    n.inputTensorFormat = format;
    // The pointers follow register order, row by row, so K00 gets 0x101 for 0xD76C and K23 gets
    // 0x10C for 0xD782.
    uint16_t* matrix[12] = {&n.inputTensorNorm_K00, &n.inputTensorNorm_K01, &n.inputTensorNorm_K02,
                            &n.inputTensorNorm_K03, &n.inputTensorNorm_K10, &n.inputTensorNorm_K11,
                            &n.inputTensorNorm_K12, &n.inputTensorNorm_K13, &n.inputTensorNorm_K20,
                            &n.inputTensorNorm_K21, &n.inputTensorNorm_K22, &n.inputTensorNorm_K23};
    for (uint16_t i = 0; i < 12; ++i) {
        *matrix[i] = static_cast<uint16_t>(0x101 + i);
    }
    n.yClip = 0x11223344;
    n.cbClip = 0x55667788;
    n.crClip = 0x99AABBCC;
    n.inputTensorNorm_YGain = 0x21;
    n.inputTensorNorm_YAdd = 0x1234;
    // The last digit of norm and clip is the channel number: 0x1A2, 0x0F2 and 0x012 belong to
    // channel 2. The shifts just alternate between 1 and 0.
    n.inputNorm_CH0 = 0x1A0, n.inputNormShift_CH0 = 1;
    n.inputNormClipMax_CH0 = 0x0F0, n.inputNormClipMin_CH0 = 0x010;
    n.inputNorm_CH1 = 0x1A1, n.inputNormShift_CH1 = 0;
    n.inputNormClipMax_CH1 = 0x0F1, n.inputNormClipMin_CH1 = 0x011;
    n.inputNorm_CH2 = 0x1A2, n.inputNormShift_CH2 = 1;
    n.inputNormClipMax_CH2 = 0x0F2, n.inputNormClipMin_CH2 = 0x012;
    n.inputNorm_CH3 = 0x1A3, n.inputNormShift_CH3 = 0;
    n.inputNormClipMax_CH3 = 0x0F3, n.inputNormClipMin_CH3 = 0x013;
    // 4092 + 921600 bytes: 2 + 360 units; outputs 1000 and 2561 bytes: 2 + 1 + 2.
    n.dnnHeaderSize = 4092;
    n.inputTensorSize = 921600;
    // The sizes show that header and tensors are rounded up one by one: 2 + 1 + 2 gives 5, while
    // rounding their sum of 7653 bytes would give 3.
    g_outputs[0] = {1000, 0, 0, 0};
    g_outputs[1] = {2561, 0, 0, 0};
    n.outputTensorNum = 2;
    n.p_outputTensorSizeInfo = g_outputs;
    // Fields the sequence must not read.
    n.inputTensorWidth = 0xAAAA;
    n.inputTensorAlignedWidth = 0xBBBB;
    return n;
}

// The vector keeps its 102400 bytes even when a smaller capacity is passed, so a write just past
// the capacity lands in owned memory and is found by the 0xEE scan. The result is cut to the
// returned length.
std::vector<uint8_t> generate(const sc_dnn_nw_info_t& n, sc_option_binning_opt_t binning,
                              uint32_t capacity = 102400) {
    std::vector<uint8_t> buffer(102400, 0xEE);
    uint32_t written = i2c_from_network_info(nullptr, buffer.data(), capacity, &n, 1, binning);
    for (size_t i = written; i < buffer.size(); ++i) {
        if (buffer[i] != 0xEE) {
            ADD_FAILURE() << "byte " << i << " beyond the result was written";
            break;
        }
    }
    buffer.resize(written);
    return buffer;
}

// Format and binning pick the table together: binning 1 turns both RGB and BayerRGB into the
// single-channel sequence, while BayerRGB with binning 2 gives the same bytes as with 0.
TEST(RegisterSequence, EachSequenceGivesItsExact392Bytes) {
    struct Case {
        const char* name;
        sc_input_tensor_format_t format;
        sc_option_binning_opt_t binning;
        const uint32_t (&values)[56];
    };
    const Case cases[] = {
        {"RGB", SC_INPUT_TENSOR_FORMAT_RGB, 0, kThreeChannel},
        {"BGR", SC_INPUT_TENSOR_FORMAT_BGR, 0, kThreeChannel},
        {"Y", SC_INPUT_TENSOR_FORMAT_Y, 0, kSingleChannel},
        {"RGB, binning 1", SC_INPUT_TENSOR_FORMAT_RGB, 1, kSingleChannel},
        {"BayerRGB, binning 1", SC_INPUT_TENSOR_FORMAT_BAYER_RGB, 1, kSingleChannel},
        {"BayerRGB", SC_INPUT_TENSOR_FORMAT_BAYER_RGB, 0, kBayer},
        {"BayerRGB, binning 2", SC_INPUT_TENSOR_FORMAT_BAYER_RGB, 2, kBayer},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = generate(network_record(c.format), c.binning);
        EXPECT_EQ(bytes.size(), 392u) << c.name;
        EXPECT_EQ(bytes, expected_bytes(c.values)) << c.name;
    }
}

// Address and width are compared for all 56 entries. The group name is checked where each group
// starts, except for sizes, which is checked at its last entry. The name "channel" covers two
// runs, from 16 and from 38.
TEST(RegisterSequence, ExportedListMatchesTheRegisterMap) {
    const char* groups[56] = {};
    for (size_t i = 0; i < 56; ++i) {
        EXPECT_EQ(kDnnRegisterList[i].addr, kList[i].addr) << i;
        EXPECT_EQ(kDnnRegisterList[i].width, kList[i].width) << i;
        groups[i] = kDnnRegisterList[i].group;
    }
    EXPECT_STREQ(groups[0], "mode");
    EXPECT_STREQ(groups[1], "matrix");
    EXPECT_STREQ(groups[13], "clip");
    EXPECT_STREQ(groups[16], "channel");
    EXPECT_STREQ(groups[28], "clip");
    EXPECT_STREQ(groups[31], "offset");
    EXPECT_STREQ(groups[37], "Y gain");
    EXPECT_STREQ(groups[38], "channel");
    EXPECT_STREQ(groups[55], "sizes");
}

// A unit is 2560 bytes, rounded up by adding 2559 first: 2561 gives 2. For 0xFFFFFFFF the addition
// wraps to 2558, and the division gives 0.
TEST(RegisterSequence, SizeUnits) {
    const std::pair<uint32_t, uint32_t> units[] = {
        {0, 0},    {1, 1},        {12, 1},         {2560, 1},
        {2561, 2}, {921600, 360}, {0xFFFFFFFF, 0},  // the addition wraps in 32 bits
    };
    for (auto [x, u] : units) {
        EXPECT_EQ(dnn_size_units(x), u) << x;
    }

    sc_dnn_nw_info_t n = network_record(SC_INPUT_TENSOR_FORMAT_RGB);
    n.inputTensorSize = 200000000;  // 78125 units: above 0xFFFF, written whole
    std::vector<uint8_t> bytes = generate(n, 0);
    ASSERT_EQ(bytes.size(), 392u);
    // Record 54 covers bytes 378 to 384. Its value is 78125 units plus 2 for the header, 78127 or
    // 0x1312F, which needs the third value byte although the register width is 2.
    const std::vector<uint8_t> input_size(bytes.begin() + 378, bytes.begin() + 385);
    EXPECT_EQ(input_size, (std::vector<uint8_t>{0x5E, 0x30, 0x02, 0x2F, 0x31, 0x01, 0x00}));

    // The count alone decides: p_outputTensorSizeInfo still points to two entries, yet the last
    // record, at byte 385, drops from 5 to 2.
    n.outputTensorNum = 0;  // no output tensors: the header alone
    bytes = generate(n, 0);
    EXPECT_EQ(load_register_record(&bytes[385]).val, 2u);
}

// The length is the capacity rounded down to a multiple of 7, up to 392: 391 leaves room for 55
// records, 385 bytes, and 6 for none.
TEST(RegisterSequence, CapacityCutsTheListAtWholeRecords) {
    const sc_dnn_nw_info_t n = network_record(SC_INPUT_TENSOR_FORMAT_RGB);
    const std::vector<uint8_t> whole = expected_bytes(kThreeChannel);
    const std::pair<uint32_t, uint32_t> cases[] = {
        {102400, 392}, {392, 392}, {391, 385}, {385, 385}, {384, 378},
        {13, 7},       {7, 7},     {6, 0},     {0, 0},
    };
    for (auto [capacity, result] : cases) {
        std::vector<uint8_t> bytes = generate(n, 0, capacity);
        EXPECT_EQ(bytes.size(), result) << capacity;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole.begin())) << capacity;
    }
}

// An accepted call needs a table and a count of 1. The buffer has room for the full 392 bytes, so
// the zero results come from the arguments and not from the capacity.
TEST(RegisterSequence, RefusesAnAbsentTableAndOtherNetworkCounts) {
    sc_dnn_nw_info_t table[3] = {network_record(SC_INPUT_TENSOR_FORMAT_RGB)};
    uint8_t buffer[400];
    memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(i2c_from_network_info(nullptr, buffer, sizeof buffer, nullptr, 1, 0), 0u);
    for (uint8_t count : {0, 2, 3}) {
        EXPECT_EQ(i2c_from_network_info(nullptr, buffer, sizeof buffer, table, count, 0), 0u);
    }
    for (uint8_t byte : buffer) {
        ASSERT_EQ(byte, 0xEE);
    }
}

}  // namespace
