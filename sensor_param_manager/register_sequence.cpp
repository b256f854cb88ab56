/*
 * Turns one network record into a fixed list of register writes. dnn_sequence_kind picks a kind
 * from the binning option and the input format, dnn_register_values fills an array that runs
 * parallel to kDnnRegisterList, and i2c_from_network_info pairs the two by index and packs the
 * records. Addresses, widths and order do not depend on the network: registers that the chosen
 * kind does not use are still written, with 0. The index constants must therefore stay in step
 * with the order of the list.
 */
#include "register_sequence.h"

#include <initializer_list>

#include "register_record.h"

namespace {

constexpr uint32_t kSizeUnit = 2560;

// Indices into the register list of the groups that carry values.
constexpr size_t kModeIndex = 0;
// Each group starts where the one before it ends: 1 + 12 = 13, 13 + 3 = 16, 16 + 3 * 4 = 28, 28 +
// 3 = 31. A register inserted into the list shifts every later constant.
constexpr size_t kMatrixFirst = 1;         // 12 registers, row by row
constexpr size_t kFirstClipFirst = 13;     // yClip, cbClip, crClip
constexpr size_t kThreeChannelFirst = 16;  // 3 channels of 4 registers
constexpr size_t kSecondClipFirst = 28;    // yClip, cbClip, crClip
// Of the six offset registers, 31 to 36, only this one is given a value, and only for
// SingleChannel; the other five are written as 0.
constexpr size_t kYAddIndex = 31;          // first register of the offset block
constexpr size_t kYGainIndex = 37;
constexpr size_t kFourChannelFirst = 38;  // 4 channels of 4 registers
constexpr size_t kInputSizeIndex = 54;
constexpr size_t kOutputSizeIndex = 55;

// The four registers of one channel: normalisation, shift, upper and lower clip.
void channel_values(const sc_dnn_nw_info_t* n, unsigned channel, uint32_t* out) {
    // The caller provides room for four values at out and keeps channel within 0 to 3, as anything
    // above 2 takes the CH3 fields.
    switch (channel) {
        case 0:
            out[0] = n->inputNorm_CH0;
            out[1] = n->inputNormShift_CH0;
            out[2] = n->inputNormClipMax_CH0;
            out[3] = n->inputNormClipMin_CH0;
            break;
        case 1:
            out[0] = n->inputNorm_CH1;
            out[1] = n->inputNormShift_CH1;
            out[2] = n->inputNormClipMax_CH1;
            out[3] = n->inputNormClipMin_CH1;
            break;
        case 2:
            out[0] = n->inputNorm_CH2;
            out[1] = n->inputNormShift_CH2;
            out[2] = n->inputNormClipMax_CH2;
            out[3] = n->inputNormClipMin_CH2;
            break;
        default:
            out[0] = n->inputNorm_CH3;
            out[1] = n->inputNormShift_CH3;
            out[2] = n->inputNormClipMax_CH3;
            out[3] = n->inputNormClipMin_CH3;
            break;
    }
}

}  // namespace

// Four entries stand in each row, so index 31, the start of the offset block, closes the eighth
// row. The order is not ascending by address: 0xD62A comes before 0xD629, for example. Sorting the
// list would break both the write order and the index constants.
const DnnRegisterSlot kDnnRegisterList[kDnnRegisterCount] = {
    {0xD750, 1, "mode"},    {0xD76C, 2, "matrix"},  {0xD76E, 2, "matrix"},  {0xD770, 2, "matrix"},
    {0xD772, 2, "matrix"},  {0xD774, 2, "matrix"},  {0xD776, 2, "matrix"},  {0xD778, 2, "matrix"},
    {0xD77A, 2, "matrix"},  {0xD77C, 2, "matrix"},  {0xD77E, 2, "matrix"},  {0xD780, 2, "matrix"},
    {0xD782, 2, "matrix"},  {0xD784, 4, "clip"},    {0xD788, 4, "clip"},    {0xD78C, 4, "clip"},
    {0xD708, 2, "channel"}, {0xD70A, 1, "channel"}, {0xD70C, 2, "channel"}, {0xD70E, 2, "channel"},
    {0xD710, 2, "channel"}, {0xD712, 1, "channel"}, {0xD714, 2, "channel"}, {0xD716, 2, "channel"},
    {0xD718, 2, "channel"}, {0xD71A, 1, "channel"}, {0xD71C, 2, "channel"}, {0xD71E, 2, "channel"},
    {0xD7D8, 4, "clip"},    {0xD7DC, 4, "clip"},    {0xD7E0, 4, "clip"},    {0xD62A, 2, "offset"},
    {0xD629, 1, "offset"},  {0xD632, 2, "offset"},  {0xD630, 1, "offset"},  {0xD63A, 2, "offset"},
    {0xD638, 1, "offset"},  {0xD600, 1, "Y gain"},  {0xD684, 2, "channel"}, {0xD686, 1, "channel"},
    {0xD688, 2, "channel"}, {0xD68A, 2, "channel"}, {0xD68C, 2, "channel"}, {0xD68E, 1, "channel"},
    {0xD690, 2, "channel"}, {0xD692, 2, "channel"}, {0xD694, 2, "channel"}, {0xD696, 1, "channel"},
    {0xD698, 2, "channel"}, {0xD69A, 2, "channel"}, {0xD69C, 2, "channel"}, {0xD69E, 1, "channel"},
    {0xD6A0, 2, "channel"}, {0xD6A2, 2, "channel"}, {0x305E, 2, "sizes"},   {0x3060, 2, "sizes"},
};

DnnSequenceKind dnn_sequence_kind(const sc_dnn_nw_info_t* network,
                                  sc_option_binning_opt_t binning) {
    // Binning option 1 overrides the format, so even a BayerRGB network gets the single-channel
    // values with it.
    if (binning == SC_OPTION_BINNING_OPT_1 ||
        network->inputTensorFormat == SC_INPUT_TENSOR_FORMAT_Y) {
        return DnnSequenceKind::SingleChannel;
    }
    if (network->inputTensorFormat == SC_INPUT_TENSOR_FORMAT_BAYER_RGB) {
        return DnnSequenceKind::Bayer;
    }
    // Every format other than Y and BayerRGB ends up here; no format is refused.
    return DnnSequenceKind::ThreeChannel;
}

// Rounds up by adding 2559 before the division: 0 gives 0, 1 and 2560 give 1, 2561 gives 2. The
// sum is exact as long as x is at most UINT32_MAX - 2559.
uint32_t dnn_size_units(uint32_t x) {
    return (x + (kSizeUnit - 1)) / kSizeUnit;
}

// Header and tensor are rounded up separately: a header of 100 bytes and a tensor of 2000 take 1 +
// 1 = 2 units, although 2100 bytes together would fit into one.
uint32_t dnn_input_size_units(const sc_dnn_nw_info_t* network) {
    return dnn_size_units(network->dnnHeaderSize) + dnn_size_units(network->inputTensorSize);
}

uint32_t dnn_output_size_units(const sc_dnn_nw_info_t* network) {
    uint32_t units = dnn_size_units(network->dnnHeaderSize);
    // Without a size array only the header is counted, whatever outputTensorNum says.
    if (network->p_outputTensorSizeInfo == nullptr) {
        return units;
    }
    for (uint8_t i = 0; i < network->outputTensorNum; ++i) {
        // With a header of 100 bytes and outputs of 2561 and 100 bytes the total is 1 + 2 + 1 = 4.
        units += dnn_size_units(network->p_outputTensorSizeInfo[i].outputTensorSize);
    }
    return units;
}

void dnn_register_values(const sc_dnn_nw_info_t* network, sc_option_binning_opt_t binning,
                         uint32_t (&values)[kDnnRegisterCount]) {
    // The cases below set only their own registers, and the caller's array arrives uninitialised,
    // so the rest must be zeroed first.
    for (uint32_t& value : values) {
        value = 0;
    }
    const sc_dnn_nw_info_t* n = network;
    switch (dnn_sequence_kind(network, binning)) {
        case DnnSequenceKind::ThreeChannel: {
            values[kModeIndex] = 2;
            const uint16_t matrix[12] = {
                n->inputTensorNorm_K00, n->inputTensorNorm_K01, n->inputTensorNorm_K02,
                n->inputTensorNorm_K03, n->inputTensorNorm_K10, n->inputTensorNorm_K11,
                n->inputTensorNorm_K12, n->inputTensorNorm_K13, n->inputTensorNorm_K20,
                n->inputTensorNorm_K21, n->inputTensorNorm_K22, n->inputTensorNorm_K23};
            for (size_t i = 0; i < 12; ++i) {
                values[kMatrixFirst + i] = matrix[i];
            }
            // The same three clip values go to both clip groups, indices 13 to 15 and 28 to 30.
            for (size_t first : {kFirstClipFirst, kSecondClipFirst}) {
                values[first] = n->yClip;
                values[first + 1] = n->cbClip;
                values[first + 2] = n->crClip;
            }
            for (unsigned channel = 0; channel < 3; ++channel) {
                // Channel 1, for example, starts at index 16 + 4 = 20, which is address 0xD710.
                channel_values(n, channel, &values[kThreeChannelFirst + 4 * channel]);
            }
            break;
        }
        case DnnSequenceKind::SingleChannel:
            values[kModeIndex] = 1;
            // Channel 0 shares indices 16 to 19 with the three-channel case. The matrix and the
            // first clip group stay 0, and the second clip group gets only its yClip.
            channel_values(n, 0, &values[kThreeChannelFirst]);
            values[kSecondClipFirst] = n->yClip;
            values[kYAddIndex] = n->inputTensorNorm_YAdd;
            break;
        case DnnSequenceKind::Bayer:
            values[kModeIndex] = 5;
            // Bayer has its own channel block, indices 38 to 53; channel 3 starts at 38 + 12 = 50,
            // address 0xD69C. The matrix and both clip groups stay 0.
            for (unsigned channel = 0; channel < 4; ++channel) {
                channel_values(n, channel, &values[kFourChannelFirst + 4 * channel]);
            }
            break;
    }
    // These three registers are set for every kind.
    values[kYGainIndex] = n->inputTensorNorm_YGain;
    values[kInputSizeIndex] = dnn_input_size_units(n);
    values[kOutputSizeIndex] = dnn_output_size_units(n);
}

uint32_t i2c_from_network_info(FILE* /*stream*/, uint8_t* buffer, uint32_t capacity,
                               const sc_dnn_nw_info_t* table, uint8_t num_of_networks,
                               sc_option_binning_opt_t binning) {
    // One network only: the list describes exactly one.
    if (num_of_networks != 1 || table == nullptr || buffer == nullptr) {
        return 0;
    }
    uint32_t values[kDnnRegisterCount];
    dnn_register_values(&table[0], binning, values);

    uint32_t position = 0;
    for (size_t i = 0; i < kDnnRegisterCount; ++i) {
        // The sum is taken in 64 bits so that it cannot wrap. A capacity of 20 takes two records,
        // 14 bytes, and the third is left out whole.
        if (uint64_t{position} + kRegisterRecordSize > capacity) {
            break;
        }
        position += i2c_access_write_buffer(buffer, position, kDnnRegisterList[i].addr, values[i],
                                            kDnnRegisterList[i].width);
    }
    return position;
}
