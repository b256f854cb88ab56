#pragma once

#include <cstddef>
#include <cstdint>

// In-memory description of a network as read from network_info.txt, with the
// sizes that the loader derives from it. These records never leave memory, so
// their layout is the compiler's; only the field order and widths matter.

// Pixel format of the input tensor, as coded by the inputTensorFormat word.
enum sc_input_tensor_format_t : int32_t {
    SC_INPUT_TENSOR_FORMAT_RGB = 0,
    SC_INPUT_TENSOR_FORMAT_Y = 1,
    SC_INPUT_TENSOR_FORMAT_BGR = 4,
    SC_INPUT_TENSOR_FORMAT_BAYER_RGB = 5,
};

// The inputTensorFormat words of network_info.txt and their codes.
struct InputTensorFormatWord {
    const char* word;
    sc_input_tensor_format_t code;
};
inline constexpr InputTensorFormatWord kInputTensorFormatWords[] = {
    {"RGB", SC_INPUT_TENSOR_FORMAT_RGB},
    {"Y", SC_INPUT_TENSOR_FORMAT_Y},
    {"BGR", SC_INPUT_TENSOR_FORMAT_BGR},
    {"BayerRGB", SC_INPUT_TENSOR_FORMAT_BAYER_RGB},
};

// Binning option handed to the loader and the register sequence. Both programs
// pass 0; the register sequence tells only the value 1 apart (single-channel).
using sc_option_binning_opt_t = int32_t;
inline constexpr sc_option_binning_opt_t SC_OPTION_BINNING_OPT_NONE = 0;
inline constexpr sc_option_binning_opt_t SC_OPTION_BINNING_OPT_1 = 1;

// One output tensor of a network.
struct OutputTensorSizeInfo {
    uint32_t outputTensorSize;  // bytes, derived by the loader
    uint32_t outputTensorDimSize;
    uint8_t outputTensorPadding;
    uint8_t outputTensorBytesPerElement;
};

// One network. Fields are spelled like the keys of network_info.txt.
struct sc_dnn_nw_info_t {
    uint16_t dnnHeaderSize;
    uint16_t inputTensorWidth;
    uint16_t inputTensorHeight;
    uint32_t inputTensorAlignedWidth;
    uint32_t inputTensorAlignedHeight;
    uint32_t inputTensorSize;
    sc_input_tensor_format_t inputTensorFormat;
    // Input normalisation matrix, 3 rows by 4 columns, row by row.
    uint16_t inputTensorNorm_K00;
    uint16_t inputTensorNorm_K01;
    uint16_t inputTensorNorm_K02;
    uint16_t inputTensorNorm_K03;
    uint16_t inputTensorNorm_K10;
    uint16_t inputTensorNorm_K11;
    uint16_t inputTensorNorm_K12;
    uint16_t inputTensorNorm_K13;
    uint16_t inputTensorNorm_K20;
    uint16_t inputTensorNorm_K21;
    uint16_t inputTensorNorm_K22;
    uint16_t inputTensorNorm_K23;
    uint32_t yClip;
    uint32_t cbClip;
    uint32_t crClip;
    uint8_t inputTensorNorm_YGain;
    uint16_t inputTensorNorm_YAdd;
    uint16_t inputNorm_CH0;
    uint8_t inputNormShift_CH0;
    uint16_t inputNormClipMax_CH0;
    uint16_t inputNormClipMin_CH0;
    uint16_t inputNorm_CH1;
    uint8_t inputNormShift_CH1;
    uint16_t inputNormClipMax_CH1;
    uint16_t inputNormClipMin_CH1;
    uint16_t inputNorm_CH2;
    uint8_t inputNormShift_CH2;
    uint16_t inputNormClipMax_CH2;
    uint16_t inputNormClipMin_CH2;
    uint16_t inputNorm_CH3;
    uint8_t inputNormShift_CH3;
    uint16_t inputNormClipMax_CH3;
    uint16_t inputNormClipMin_CH3;
    uint8_t outputTensorNum;                       // 1 to 29 after a successful load
    OutputTensorSizeInfo* p_outputTensorSizeInfo;  // outputTensorNum elements on the heap
};

// A NetworkTable is an array of this many records, owned by the caller.
inline constexpr size_t kNetworkTableSize = 3;
using NetworkTable = sc_dnn_nw_info_t[kNetworkTableSize];

// Largest outputTensorNum that a load accepts.
inline constexpr uint8_t kMaxOutputTensorNum = 29;
