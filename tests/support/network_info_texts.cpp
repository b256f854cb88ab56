/*
 * Supplies network information texts for the tests: the example file as it stands, and texts built
 * around a fixed frame. one_network_info holds that frame, one network with two outputs, and
 * network_info_with_format passes it a longer list of input keys.
 */
#include "network_info_texts.h"

Bytes example_network_info() {
    return read_file(SDT_EXAMPLES_DIR "/network_info.txt");
}

void put_network_info(const TempDir& dir, const std::string& name) {
    write_file(dir.path(name), example_network_info());
}

// input_keys is inserted as it is, right before outputTensorNum, so it must be empty or end with a
// newline; otherwise its last line runs into that key.
std::string one_network_info(const std::string& input_keys) {
    return "networkID=000123\n"
           "apParamSize=256\n"
           "networkNum=1\n"
           "networkOrdinal=0\n" +
           input_keys +
           "outputTensorNum=2\n"
           "outputTensorDimSize0=1000\n"
           "outputTensorDimSize1=4\n"
           "outputTensorPadding0=8\n"
           "outputTensorPadding1=0\n"
           "outputTensorBytesPerElement0=2\n"
           "outputTensorBytesPerElement1=4\n";
}

// format is the bare name, such as BayerRGB, since its key and newline are added here. K01, K10,
// K12 and K21 are left out, so the text gives no value for these four matrix entries.
std::string network_info_with_format(const std::string& format) {
    return one_network_info(
        "inputTensorWidth=224\n"
        "inputTensorHeight=224\n"
        "inputTensorFormat=" +
        format +
        "\n"
        "inputTensorNorm_K00=0x100\n"
        "inputTensorNorm_K02=0x000\n"
        "inputTensorNorm_K03=0x1F80\n"
        "inputTensorNorm_K11=0x100\n"
        "inputTensorNorm_K13=0x1F80\n"
        "inputTensorNorm_K20=0x000\n"
        "inputTensorNorm_K22=0x100\n"
        "inputTensorNorm_K23=0x1F80\n"
        "yClip=0x00FF0000\n"
        "cbClip=0x007F0F80\n"
        "crClip=0x007F0F80\n"
        "inputNorm_CH0=0x80\n"
        "inputNormShift_CH0=1\n"
        "inputNormClip_CH0=0x00FF0000\n"
        "inputNorm_CH1=0x80\n"
        "inputNormShift_CH1=1\n"
        "inputNormClip_CH1=0x00FF0010\n"
        "inputNorm_CH2=0x80\n"
        "inputNormShift_CH2=1\n"
        "inputNormClip_CH2=0x00FF0000\n"
        "inputNorm_CH3=0x40\n"
        "inputNormShift_CH3=1\n"
        "inputNormClip_CH3=0x00F00000\n"
        "inputTensorNorm_YGain=24\n"
        "inputTensorNorm_YAdd=16\n");
}
