/*
 * Feeds network description text to the loader, from a file and from memory, and checks the return
 * code, the exact messages and the records it fills. SetUp points the loader at the fixture's
 * table; the fixture tests usually build their text with one_network, pass it through load, loaded
 * or load_text, and then read the table. The table lives through all the loads of one test, so
 * loops release its output arrays between rounds and restore the presets where a later check
 * relies on them. Messages are compared as whole strings, so any change of wording in the loader
 * shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_output.h"
#include "network_info_texts.h"
#include "run_messages.h"
#include "sensor_param_manager.h"
#include "test_files.h"

namespace {

// One output tensor of (10 + 2) * 4 = 48 bytes, the smallest set of output keys that lets a block
// load.
const char kOneOutput[] =
    "outputTensorNum=1\n"
    "outputTensorDimSize0=10\n"
    "outputTensorPadding0=2\n"
    "outputTensorBytesPerElement0=4\n";

// A one-network file: header keys, then network 0 with the given input keys
// and outputs.
std::string one_network(const std::string& input_keys, const std::string& outputs = kOneOutput,
                        const std::string& header = "networkNum=1\n") {
    // The order matters: the input keys must stand after the networkOrdinal line and before
    // outputTensorNum, which begins the output part of the block. A caller that passes its own
    // header must put networkNum in it, or the load fails with a count of 0.
    return header + "networkOrdinal=0\n" + input_keys + outputs;
}

// What one load gave back: rc is 0 or -1, and err holds all the lines of that load joined
// together, notices and warnings included.
struct LoadOutcome {
    int rc;
    std::string err;
};

class NetworkInfoLoader : public testing::Test {
  protected:
    void SetUp() override {
        // The table gets its presets before the loader is pointed at it, since a field without a
        // key in the text is expected to keep its preset.
        preset_network_table(table);
        set_dnn_nw_info_table(table);
    }
    void TearDown() override {
        // The arrays are released while the table still exists. The loader's pointer is then
        // cleared, because the table is a member of the fixture and goes away with it.
        release_output_tensor_arrays(table, kNetworkTableSize);
        set_dnn_nw_info_table(nullptr);
    }

    // The file entry the trailer step uses, its lines collected through the
    // run's message sink.
    LoadOutcome load_path(const char* path) {
        // The collector has to exist before the load starts, and its text is copied into the
        // outcome before it goes out of scope.
        const CollectedMessages messages;
        NetworkInfoText text;
        int rc = load_dnn_nw_info_file(path, SC_OPTION_BINNING_OPT_NONE, &text);
        return {rc, messages.err};
    }
    LoadOutcome load(const std::string& text) {
        std::string path = dir.path("network_info.txt");
        write_text(path, text);
        return load_path(path.c_str());
    }
    // The memory entry, with the lines collected through a sink instead of
    // standard error.
    LoadOutcome load_text(const std::string& text) {
        std::string lines;
        testing::internal::CaptureStderr();
        int rc = 0;
        {
            // The lambda captures nothing, so it can serve as a plain function pointer, and the
            // string it appends to travels through the context argument. The inner block ends the
            // scope before the captured standard error is read, so what is found there came past
            // the sink during the load.
            const RunMessageScope collect(
                {[](void* context, MessageStream, const char* line, size_t length) {
                     static_cast<std::string*>(context)->append(line, length);
                 },
                 &lines});
            rc = load_dnn_nw_info_text(text.data(), text.size(), "network_info.txt",
                                       SC_OPTION_BINNING_OPT_NONE);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "") << "a line went past the sink";
        return {rc, lines};
    }
    // Loads a file that must be accepted without any message.
    const sc_dnn_nw_info_t& loaded(const std::string& text) {
        LoadOutcome outcome = load(text);
        EXPECT_EQ(outcome.rc, 0) << outcome.err;
        EXPECT_EQ(outcome.err, kLoaderNotice);
        return table[0];
    }

    TempDir dir;
    NetworkTable table;
};

// Values are wider than their fields on purpose, so that each mask shows. 0640 is octal, 6 * 64 +
// 4 * 8 = 416, and 4096 is bit 12 alone, which a 12-bit coefficient drops to 0.
TEST_F(NetworkInfoLoader, LoadsEveryKeyWithItsBaseAndMask) {
    const sc_dnn_nw_info_t& n =
        loaded(one_network("inputTensorWidth=0x280\n"
                           "inputTensorHeight=0640\n"  // octal
                           "inputTensorFormat=BGR\n"
                           "inputTensorNorm_K00=0x1FFF\n"  // 12 bits kept
                           "inputTensorNorm_K02=0x123\n"
                           "inputTensorNorm_K03=-1\n"  // 13 bits of the two's complement
                           "inputTensorNorm_K11=4096\n"
                           "inputTensorNorm_K13=0x3FFF\n"
                           "inputTensorNorm_K20=7\n"
                           "inputTensorNorm_K22=0xABC\n"
                           "inputTensorNorm_K23=0x1ABC\n"
                           "yClip=0x00FF0000\n"
                           "cbClip=-1\n"
                           "crClip=0x1FFFFFFFF\n"
                           "inputNorm_CH0=0x3FF\n"
                           "inputNormShift_CH0=3\n"
                           "inputNormClip_CH0=0x01FF0100\n"
                           "inputNorm_CH1=0x80\n"
                           "inputNormShift_CH1=2\n"
                           "inputNormClip_CH1=0x00FF0010\n"
                           "inputNorm_CH3=5\n"
                           "inputNormClip_CH3=0x7FFF7FFF\n"
                           "inputTensorNorm_YGain=7\n"
                           "inputTensorNorm_YAdd=0x12345\n",
                           "outputTensorNum=2\n"
                           "outputTensorDimSize7=0x10\n"  // decimal only: 0; the index is not read
                           "outputTensorDimSize=300\n"    // the bare prefix counts
                           "outputTensorPadding0=257\n"
                           "outputTensorPadding1=6\n"
                           "outputTensorBytesPerElement0=2\n"
                           "outputTensorBytesPerElement1=4\n",
                           "networkID=000123\napParamSize=100\nnetworkNum=1\n"));

    // The size is rounded up to a multiple of 16 before 12 is added: 100 + 15 = 115, down to 112,
    // plus 12 is 124.
    EXPECT_EQ(n.dnnHeaderSize, 124);  // ((100 + 15) & ~15) + 12
    EXPECT_EQ(n.inputTensorWidth, 640);
    EXPECT_EQ(n.inputTensorHeight, 416);
    EXPECT_EQ(n.inputTensorFormat, SC_INPUT_TENSOR_FORMAT_BGR);
    EXPECT_EQ(n.inputTensorNorm_K00, 0xFFF);
    EXPECT_EQ(n.inputTensorNorm_K01, 0);  // no key: the preset
    EXPECT_EQ(n.inputTensorNorm_K02, 0x123);
    EXPECT_EQ(n.inputTensorNorm_K03, 0x1FFF);
    EXPECT_EQ(n.inputTensorNorm_K11, 0);
    EXPECT_EQ(n.inputTensorNorm_K13, 0x1FFF);
    EXPECT_EQ(n.inputTensorNorm_K20, 7);
    EXPECT_EQ(n.inputTensorNorm_K22, 0xABC);
    EXPECT_EQ(n.inputTensorNorm_K23, 0x1ABC);
    EXPECT_EQ(n.yClip, 0x00FF0000u);
    EXPECT_EQ(n.cbClip, 0xFFFFFFFFu);
    EXPECT_EQ(n.crClip, 0xFFFFFFFFu);
    // The factor keeps nine bits, so 0x3FF becomes 0x1FF, and the shift keeps one bit, so 3
    // becomes 1 and the 2 of channel 1 becomes 0.
    EXPECT_EQ(n.inputNorm_CH0, 0x1FF);
    EXPECT_EQ(n.inputNormShift_CH0, 1);
    // One clip word holds both limits: the upper 16 bits give the maximum and the lower 16 the
    // minimum, each cut to nine bits. 0x01FF0100 gives 0x1FF and 0x100; 0x7FFF7FFF for channel 3
    // gives 0x1FF twice.
    EXPECT_EQ(n.inputNormClipMax_CH0, 0x1FF);
    EXPECT_EQ(n.inputNormClipMin_CH0, 0x100);
    EXPECT_EQ(n.inputNorm_CH1, 0x80);
    EXPECT_EQ(n.inputNormShift_CH1, 0);
    EXPECT_EQ(n.inputNormClipMax_CH1, 255);
    EXPECT_EQ(n.inputNormClipMin_CH1, 16);
    // Channel 2 has no keys: the presets.
    EXPECT_EQ(n.inputNorm_CH2, 0);
    EXPECT_EQ(n.inputNormShift_CH2, 0);
    EXPECT_EQ(n.inputNormClipMax_CH2, 255);
    EXPECT_EQ(n.inputNormClipMin_CH2, 0);
    EXPECT_EQ(n.inputNorm_CH3, 5);
    EXPECT_EQ(n.inputNormClipMax_CH3, 0x1FF);
    EXPECT_EQ(n.inputNormClipMin_CH3, 0x1FF);
    EXPECT_EQ(n.inputTensorNorm_YGain, 32);  // not Y: always 32
    EXPECT_EQ(n.inputTensorNorm_YAdd, 0x2345);

    ASSERT_EQ(n.outputTensorNum, 2);
    ASSERT_NE(n.p_outputTensorSizeInfo, nullptr);
    const OutputTensorSizeInfo& o0 = n.p_outputTensorSizeInfo[0];
    const OutputTensorSizeInfo& o1 = n.p_outputTensorSizeInfo[1];
    // Tensors take their sizes in the order the keys appear. The key ending in 7 comes first and
    // so fills tensor 0, where decimal reading of 0x10 stops at the x and leaves 0. The key with
    // no number at all fills tensor 1.
    EXPECT_EQ(o0.outputTensorDimSize, 0u);
    EXPECT_EQ(o0.outputTensorPadding, 1);  // low 8 bits of 257
    EXPECT_EQ(o0.outputTensorBytesPerElement, 2);
    EXPECT_EQ(o0.outputTensorSize, 2u);  // (0 + 1) * 2
    EXPECT_EQ(o1.outputTensorDimSize, 300u);
    EXPECT_EQ(o1.outputTensorSize, 1224u);  // (300 + 6) * 4

    EXPECT_EQ(get_dnn_nw_info(), table);
    EXPECT_EQ(get_num_of_networks(), 1);
}

// Each matrix key alone, with bits 12 and 13 set: the 12-bit coefficients
// keep 0xABC, the 13-bit ones 0x1ABC, so a mask one bit too wide shows.
TEST_F(NetworkInfoLoader, MatrixKeysKeepTheirWidth) {
    // The field is a pointer to member, so one loop can read a different coefficient of the record
    // for each key.
    struct Case {
        const char* key;
        uint16_t sc_dnn_nw_info_t::*field;
        uint16_t value;
    };
    const Case cases[] = {
        {"inputTensorNorm_K00", &sc_dnn_nw_info_t::inputTensorNorm_K00, 0xABC},
        {"inputTensorNorm_K02", &sc_dnn_nw_info_t::inputTensorNorm_K02, 0xABC},
        {"inputTensorNorm_K03", &sc_dnn_nw_info_t::inputTensorNorm_K03, 0x1ABC},
        {"inputTensorNorm_K11", &sc_dnn_nw_info_t::inputTensorNorm_K11, 0xABC},
        {"inputTensorNorm_K13", &sc_dnn_nw_info_t::inputTensorNorm_K13, 0x1ABC},
        {"inputTensorNorm_K20", &sc_dnn_nw_info_t::inputTensorNorm_K20, 0xABC},
        {"inputTensorNorm_K22", &sc_dnn_nw_info_t::inputTensorNorm_K22, 0xABC},
        {"inputTensorNorm_K23", &sc_dnn_nw_info_t::inputTensorNorm_K23, 0x1ABC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loaded(one_network(std::string(c.key) + "=0x3ABC\n")).*c.field, c.value) << c.key;
        // Frees the array this round left in the table before the next load fills the same record.
        release_output_tensor_arrays(table, kNetworkTableSize);
    }
}

// Without the key the size stays 0, while a value of 0 still gives the 12 fixed bytes. 4080 is the
// largest value accepted: it is already a multiple of 16 and gives 4092, whereas 4081 rounds up to
// 4096 and the resulting 4108 is refused in EveryFailureMessage.
TEST_F(NetworkInfoLoader, HeaderSizeFromApParamSize) {
    const std::pair<std::string, uint16_t> cases[] = {
        {"", 0},
        {"apParamSize=0\n", 12},
        {"apParamSize=4080\n", 4092},
        {"apParamSize=1\n", 28},
        {"apParamSize=5\napParamSize=16\n", 28},  // the last one counts
    };
    for (const auto& [key, size] : cases) {
        EXPECT_EQ(loaded(one_network("", kOneOutput, "networkNum=1\n" + key)).dnnHeaderSize, size)
            << key;
        release_output_tensor_arrays(table, kNetworkTableSize);
    }
}

// The width is rounded up to a multiple of 32 and the height to a multiple of 2, so 641 becomes
// 672 and 481 becomes 482. The size is their product times 4 for BayerRGB, 3 for RGB and BGR and 1
// for Y: 640 * 482 = 308480, times 3 is 925440. The last row gives 65536 * 65536, which is 2 to
// the 32nd and leaves 0. The gain of 9 from the text survives only for Y.
TEST_F(NetworkInfoLoader, DerivedInputSizes) {
    struct Case {
        int width, height;
        const char* format;
        uint32_t aligned_width, aligned_height, size;
        uint8_t gain;
    };
    const Case cases[] = {
        {640, 481, "BayerRGB", 640, 482, 1233920, 32},
        {640, 481, "RGB", 640, 482, 925440, 32},
        {640, 481, "BGR", 640, 482, 925440, 32},
        {640, 481, "Y", 640, 482, 308480, 9},
        {641, 2, "Y", 672, 2, 1344, 9},
        {0, 0, "RGB", 0, 0, 0, 32},
        {65535, 65535, "Y", 65536, 65536, 0, 9},  // the product wraps in 32 bits
    };
    for (const Case& c : cases) {
        const sc_dnn_nw_info_t& n =
            loaded(one_network("inputTensorWidth=" + std::to_string(c.width) +
                               "\ninputTensorHeight=" + std::to_string(c.height) +
                               "\ninputTensorFormat=" + c.format + "\ninputTensorNorm_YGain=9\n"));
        EXPECT_EQ(n.inputTensorAlignedWidth, c.aligned_width) << c.width;
        EXPECT_EQ(n.inputTensorAlignedHeight, c.aligned_height) << c.height;
        EXPECT_EQ(n.inputTensorSize, c.size) << c.format;
        EXPECT_EQ(n.inputTensorNorm_YGain, c.gain) << c.format;
        release_output_tensor_arrays(table, kNetworkTableSize);
    }
}

TEST_F(NetworkInfoLoader, FormatWords) {
    const std::pair<std::string, sc_input_tensor_format_t> cases[] = {
        {"RGB", SC_INPUT_TENSOR_FORMAT_RGB},
        {"Y", SC_INPUT_TENSOR_FORMAT_Y},
        {"BGR", SC_INPUT_TENSOR_FORMAT_BGR},
        {"BayerRGB", SC_INPUT_TENSOR_FORMAT_BAYER_RGB},
    };
    for (const auto& [word, code] : cases) {
        // Starting from BGR, the RGB, Y and BayerRGB rows can pass only if the load sets the
        // field.
        table[0].inputTensorFormat = SC_INPUT_TENSOR_FORMAT_BGR;
        EXPECT_EQ(loaded(one_network("inputTensorFormat=" + word + "\n")).inputTensorFormat, code);
        release_output_tensor_arrays(table, kNetworkTableSize);
    }

    table[0].inputTensorFormat = SC_INPUT_TENSOR_FORMAT_BGR;
    // The words are matched with their case. An unknown one is a warning and not a failure, so
    // this goes through load, because loaded accepts no message beyond the notice.
    LoadOutcome outcome = load(one_network("inputTensorFormat=rgb\n"));
    EXPECT_EQ(outcome.rc, 0);
    EXPECT_EQ(outcome.err, std::string(kLoaderNotice) +
                               "[DNN_LOADER][WARNING] invalid InputTensor format(rgb), corrected "
                               "to RGB\n");
    EXPECT_EQ(table[0].inputTensorFormat, SC_INPUT_TENSOR_FORMAT_RGB);
}

// What the pair rule makes of odd layouts, seen through width and height.
TEST_F(NetworkInfoLoader, PairRuleQuirks) {
    struct Case {
        const char* name;
        std::string keys;
        uint16_t width, height;
    };
    const Case cases[] = {
        {"plain", "inputTensorWidth=77\ninputTensorHeight=5\n", 77, 5},
        {"blank before =", "inputTensorWidth =77\ninputTensorHeight=5\n", 0, 5},
        {"blanks after =", "inputTensorWidth=   77\ninputTensorHeight=\t5\n", 77, 5},
        {"comment line", "# sizes\ninputTensorWidth=77\ninputTensorHeight=5\n", 0, 5},
        {"CR LF", "inputTensorWidth=77\r\ninputTensorHeight=5\r\n", 77, 5},
        {"blank lines and tabs", "\n\n\t inputTensorWidth=77\n\n  inputTensorHeight=5\n", 77, 5},
        {"two values on a line", "inputTensorWidth=77 junk\ninputTensorHeight=5\n", 77, 0},
        {"empty value takes the next line", "inputTensorWidth=\ninputTensorHeight=5\n", 0, 0},
        {"line starting with =", "=\n==inputTensorWidth=77\ninputTensorHeight=5\n", 77, 5},
        {"= after a value", "inputTensorHeight=5 =inputTensorWidth=77\n", 77, 5},
        {"pairs on one line", "inputTensorWidth=77 inputTensorHeight=5\n", 77, 5},
        {"repeated key", "inputTensorWidth=1\ninputTensorWidth=77\n", 77, 0},
        {"wrong case", "InputTensorWidth=77\n", 0, 0},
        {"no digits", "inputTensorWidth=abc\ninputTensorHeight=-1\n", 0, 0xFFFF},
        {"networkOrdinal inside a block", "networkOrdinal=0\ninputTensorWidth=77\n", 77, 0},
    };
    for (const Case& c : cases) {
        const sc_dnn_nw_info_t& n = loaded(one_network(c.keys));
        EXPECT_EQ(n.inputTensorWidth, c.width) << c.name;
        EXPECT_EQ(n.inputTensorHeight, c.height) << c.name;
        release_output_tensor_arrays(table, kNetworkTableSize);
        // The zeros expected above mean that no key reached the field, so each case has to start
        // from the presets and not from the width and height of the case before.
        preset_network_table(table);
    }
}

TEST_F(NetworkInfoLoader, HeaderKeysAnywhereAndDanglingKeysAtTheEnd) {
    // Header keys after the block, the last networkNum counting; a key with no
    // value at the very end is ignored.
    const char* endings[] = {"trailing", "trailing=", "trailing=  \n\n", "="};
    for (const char* ending : endings) {
        // The first networkNum of 3 would fail the load for want of two blocks, so success shows
        // that the header keys are gathered from the whole text before the blocks are read.
        // apParamSize=20 rounds up to 32 and gives 32 + 12 = 44.
        const std::string text = std::string("networkNum=3\nnetworkOrdinal=0\n") + kOneOutput +
                                 "networkNum=1\napParamSize=20\n" + ending;
        EXPECT_EQ(loaded(text).dnnHeaderSize, 44) << ending;
        EXPECT_EQ(get_num_of_networks(), 1);
        release_output_tensor_arrays(table, kNetworkTableSize);
    }
}

// Network k gets k + 1 output tensors and a width of 100 + k, so a record filled from the wrong
// block would show. Within a block all dimension keys come first, then all paddings, then all
// element sizes, the order in which the loader collects them. For tensor 2 of network 2 the size
// is (3 + 3) * 3 = 18. The one apParamSize counts for all three records.
TEST_F(NetworkInfoLoader, ThreeNetworksInOrder) {
    std::string text = "networkNum=3\napParamSize=0\n";
    for (int k = 0; k < 3; ++k) {
        text += "networkOrdinal=" + std::to_string(k) +
                "\ninputTensorWidth=" + std::to_string(100 + k) +
                "\noutputTensorNum=" + std::to_string(k + 1) + "\n";
        for (const char* prefix :
             {"outputTensorDimSize", "outputTensorPadding", "outputTensorBytesPerElement"}) {
            for (int j = 0; j <= k; ++j) {
                text +=
                    std::string(prefix) + std::to_string(j) + "=" + std::to_string(j + 1) + "\n";
            }
        }
        text += "stray=1\nnetworkOrdinal=7\n";  // skipped before the next block
    }
    loaded(text);
    ASSERT_EQ(get_num_of_networks(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(table[k].dnnHeaderSize, 12);
        EXPECT_EQ(table[k].inputTensorWidth, 100 + k);
        ASSERT_EQ(table[k].outputTensorNum, k + 1);
        for (int j = 0; j <= k; ++j) {
            // (dim + pad) * bpe with all three equal to j + 1
            EXPECT_EQ(table[k].p_outputTensorSizeInfo[j].outputTensorSize,
                      static_cast<uint32_t>(2 * (j + 1) * (j + 1)));
        }
    }
}

// An id has to pass two checks: its decimal value may be at most 999999, and its first six
// characters, taken as BCD digits, at most 0x999999. These three pass both, the last one at the
// upper limit.
TEST_F(NetworkInfoLoader, NetworkIdChecks) {
    EXPECT_EQ(load(one_network("", kOneOutput, "networkID=123456\nnetworkNum=1\n")).rc, 0);
    release_output_tensor_arrays(table, kNetworkTableSize);
    // Decimal 123456 passes; the BCD id of the first six characters is 0x012345.
    EXPECT_EQ(load(one_network("", kOneOutput, "networkID=0123456\nnetworkNum=1\n")).rc, 0);
    release_output_tensor_arrays(table, kNetworkTableSize);
    EXPECT_EQ(load(one_network("", kOneOutput, "networkID=999999\nnetworkNum=1\n")).rc, 0);
}

// Every failure of the reader: its own line, then the loader's.
TEST_F(NetworkInfoLoader, EveryFailureMessage) {
    const std::string dims2 = "outputTensorNum=2\noutputTensorDimSize0=1\noutputTensorDimSize1=1\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"networkID=1000000\nnetworkNum=1\n",
         "[DNN_LOADER][ERROR] Invalid Network ID(decimal) 1000000\n"},
        {"networkID=-1\n", "[DNN_LOADER][ERROR] Invalid Network ID(decimal) -1\n"},
        {one_network("", kOneOutput, "networkID=12345\nnetworkNum=1\n"),
         "[DNN_LOADER][ERROR] Invalid Network ID(BCD) 0xFFFFFFD0\n"},
        {one_network("", kOneOutput, "networkID=1234567\nnetworkNum=1\n"),
         "[DNN_LOADER][ERROR] Invalid Network ID(decimal) 1234567\n"},
        {one_network("", kOneOutput, "networkID=A00012\nnetworkNum=1\n"),
         "[DNN_LOADER][ERROR] Invalid Network ID(BCD) 0x01100012\n"},
        // One above the largest BCD id 0x999999: ":" comes after "9" and
        // passes the decimal check as 99999.
        {one_network("", kOneOutput, "networkID=99999:\nnetworkNum=1\n"),
         "[DNN_LOADER][ERROR] Invalid Network ID(BCD) 0x0099999A\n"},
        // The id check comes before the header size check.
        {"networkID=1\napParamSize=5000\n",
         "[DNN_LOADER][ERROR] Invalid Network ID(BCD) 0xFFFFFFD0\n"},
        {one_network("", kOneOutput, "apParamSize=4081\nnetworkNum=1\n"),
         "[DNN_LOADER][ERROR] Invalid DNN Header Size 4108\n"},
        {"apParamSize=-100\nnetworkNum=1\n", "[DNN_LOADER][ERROR] Invalid DNN Header Size 65452\n"},
        {one_network("", kOneOutput, ""), "[DNN_LOADER][ERROR] Invalid num of networks 0\n"},
        {one_network("", kOneOutput, "networkNum=4\n"),
         "[DNN_LOADER][ERROR] Invalid num of networks 4\n"},
        {one_network("", kOneOutput, "networkNum=260\n"),
         "[DNN_LOADER][ERROR] Invalid num of networks 4\n"},
        {"", "[DNN_LOADER][ERROR] Invalid num of networks 0\n"},
        {one_network("", "outputTensorNum=0\n"),
         "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM for NetworkOrdinal 0 is set to 0 in config.txt\n"},
        {one_network("inputTensorWidth=5\n", ""),  // the block never reaches outputTensorNum
         "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM for NetworkOrdinal 0 is set to 0 in config.txt\n"},
        {one_network("", "outputTensorNum=30\n"),
         "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM  for NetworkOrdinal 0 in the config.txt is set to "
         "30\n"},
        {one_network("", std::string(kOneOutput) + "networkOrdinal=1\noutputTensorNum=0\n",
                     "networkNum=2\n"),
         "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM for NetworkOrdinal 1 is set to 0 in config.txt\n"},
        {one_network("", "outputTensorNum=2\noutputTensorDimSize0=1\noutputTensorPadding0=1\n"),
         "[DNN_LOADER][ERROR] Insufficient outputTensorDimSize* settings in network_info.txt\n"},
        // The third dimension key is dropped by the padding run, which then runs dry.
        {one_network("", dims2 + "outputTensorDimSize2=1\noutputTensorPadding0=1\n"),
         "[DNN_LOADER][ERROR] Insufficient outputTensorPadding* settings in network_info.txt\n"},
        {one_network("", dims2 + "outputTensorPadding0=1\noutputTensorPadding1=1\n"
                                 "outputTensorBytesPerElement0=1\n"),
         "[DNN_LOADER][ERROR] Insufficient outputTensorBytesPerElement* settings in "
         "network_info.txt\n"},
        {one_network("", kOneOutput, "networkNum=2\n"),
         "[DNN_LOADER][ERROR] Insufficient network_num settings in network_info.txt\n"},
        // Network 1 placed before network 0 is never found.
        {std::string("networkNum=2\nnetworkOrdinal=1\n") + kOneOutput + "networkOrdinal=0\n" +
             kOneOutput,
         "[DNN_LOADER][ERROR] Insufficient network_num settings in network_info.txt\n"},
        {one_network("", kOneOutput, "networkNum=1\n" + std::string(5000, 'k') + "=1\n"),
         "[DNN_LOADER][ERROR] key longer than 1023 characters in network_info.txt\n"},
        {one_network("inputTensorWidth=" + std::string(5000, '7') + "\n"),
         "[DNN_LOADER][ERROR] value longer than 1023 characters in network_info.txt\n"},
        // One character past the longest key and value.
        {one_network("", kOneOutput, "networkNum=1\n" + std::string(1024, 'k') + "=1\n"),
         "[DNN_LOADER][ERROR] key longer than 1023 characters in network_info.txt\n"},
        {one_network("inputTensorWidth=" + std::string(1024, '7') + "\n"),
         "[DNN_LOADER][ERROR] value longer than 1023 characters in network_info.txt\n"},
    };
    for (const Case& c : cases) {
        // From a file and from memory alike.
        for (const LoadOutcome& outcome : {load(c.text), load_text(c.text)}) {
            EXPECT_EQ(outcome.rc, -1) << c.message;
            EXPECT_EQ(outcome.err, kLoaderNotice + c.message + kLoaderFailed);
            // A failed load must leave no array behind in any record, including networks that were
            // completed before the failure.
            for (const sc_dnn_nw_info_t& record : table) {
                EXPECT_EQ(record.p_outputTensorSizeInfo, nullptr) << c.message;
            }
        }
    }
}

// 1023 characters is the longest key and the longest value; one more is refused in
// EveryFailureMessage. The first pair has an unknown key and is skipped, the second puts a value
// of full length into a known field.
TEST_F(NetworkInfoLoader, LongestKeyAndValueAreAccepted) {
    const std::string text = one_network(std::string(1023, 'k') + "=" + std::string(1023, '9') +
                                         "\ninputTensorWidth=0" + std::string(1022, '0') + "\n");
    EXPECT_EQ(loaded(text).inputTensorWidth, 0);
}

// The largest output tensor count, 29, one above the 30 that is refused.
TEST_F(NetworkInfoLoader, TwentyNineOutputTensorsAreAccepted) {
    // Every count, padding and element size below is j + 1, so the last tensor, with j = 28, has
    // (29 + 29) * 29 = 1682 bytes.
    std::string outputs = "outputTensorNum=29\n";
    for (const char* prefix :
         {"outputTensorDimSize", "outputTensorPadding", "outputTensorBytesPerElement"}) {
        for (int j = 0; j < 29; ++j) {
            outputs += std::string(prefix) + std::to_string(j) + "=" + std::to_string(j + 1) + "\n";
        }
    }
    const sc_dnn_nw_info_t record = loaded(one_network("", outputs));
    ASSERT_EQ(record.outputTensorNum, 29);
    ASSERT_NE(record.p_outputTensorSizeInfo, nullptr);
    // (dim + pad) * bpe with all three equal to j + 1
    EXPECT_EQ(record.p_outputTensorSizeInfo[28].outputTensorSize, 2u * 29 * 29);
}

// A path of exactly 2047 characters is opened; 2048 are refused (PathFailures).
TEST_F(NetworkInfoLoader, PathOfTheLongestLengthIsLoaded) {
    write_text(dir.path("network_info.txt"), one_network("inputTensorWidth=77\n"));
    // The file name takes 16 characters, which leaves 2031 for the folder part. Adding "./" keeps
    // the path pointing at the same folder.
    const size_t folder_length = 2047 - std::string("network_info.txt").size();
    std::string path = dir.root + "/";
    while (path.size() + 2 <= folder_length) {
        path += "./";
    }
    // The loop stops at 2030 or 2031 characters, so at most one more slash is added, and a doubled
    // slash does not change the folder. This relies on the temporary folder's own path being
    // shorter than 2031 characters; a longer one would be cut here.
    path.resize(folder_length, '/');
    path += "network_info.txt";
    ASSERT_EQ(path.size(), 2047u);
    const LoadOutcome outcome = load_path(path.c_str());
    EXPECT_EQ(outcome.rc, 0) << outcome.err;
    EXPECT_EQ(outcome.err, kLoaderNotice);
    EXPECT_EQ(table[0].inputTensorWidth, 77);
}

TEST_F(NetworkInfoLoader, PathFailures) {
    // A null path is turned away before the loader's notice, so this message stands alone, without
    // the notice and the closing failure line of the other cases.
    LoadOutcome outcome = load_path(nullptr);
    EXPECT_EQ(outcome.rc, -1);
    EXPECT_EQ(outcome.err, "[DNN_LOADER] dnn config file is NULL !!\n");

    const std::string missing = dir.path("missing.txt");
    outcome = load_path(missing.c_str());
    EXPECT_EQ(outcome.rc, -1);
    EXPECT_EQ(
        outcome.err,
        kLoaderNotice + ("[DNN_LOADER][ERROR] file open error " + missing + " \n") + kLoaderFailed);

    // A directory opens but cannot be read.
    outcome = load_path(dir.root.c_str());
    EXPECT_EQ(outcome.rc, -1);
    EXPECT_EQ(outcome.err, kLoaderNotice +
                               ("[DNN_LOADER][ERROR] file read error " + dir.root + " \n") +
                               kLoaderFailed);

    // The slash and 2047 letters make 2048 characters. The message is about the length and not
    // about opening, so the length is checked before the file is looked for.
    const std::string too_long = "/" + std::string(2047, 'p');
    outcome = load_path(too_long.c_str());
    EXPECT_EQ(outcome.rc, -1);
    EXPECT_EQ(outcome.err,
              kLoaderNotice +
                  std::string("[DNN_LOADER][ERROR] path longer than 2047 characters\n") +
                  kLoaderFailed);
}

TEST_F(NetworkInfoLoader, TheMemoryEntryLoadsWhatTheFileEntryLoads) {
    const std::string text = one_network(
        "inputTensorWidth=640\ninputTensorHeight=479\n"
        "inputTensorFormat=BayerRGB\ninputNorm_CH2=300\n");
    // The record is copied, because the presets written below would change it through a reference.
    // The copy's array pointer is not used after the release; only plain values are compared.
    const sc_dnn_nw_info_t from_file = loaded(text);
    release_output_tensor_arrays(table, kNetworkTableSize);
    preset_network_table(table);
    LoadOutcome outcome = load_text(text);
    ASSERT_EQ(outcome.rc, 0);
    EXPECT_EQ(outcome.err, kLoaderNotice);
    EXPECT_EQ(table[0].inputTensorSize, from_file.inputTensorSize);
    EXPECT_EQ(table[0].inputNorm_CH2, 300);
    EXPECT_EQ(table[0].p_outputTensorSizeInfo[0].outputTensorSize, 48u);
    release_output_tensor_arrays(table, kNetworkTableSize);
    // Bytes after a NUL are still part of the text.
    const std::string with_nul = std::string("networkNum=1\0x=y\n", 17) + text.substr(13);
    // The length of 17 is given because the literal would otherwise end at its NUL, and substr(13)
    // drops the original "networkNum=1" line. The network block lies wholly behind the NUL, so a
    // reader that stopped there would find no block and fail.
    EXPECT_EQ(load_text(with_nul).rc, 0);
}

// Network 1 has its networkOrdinal line but no outputTensorNum, so the failure comes only after
// network 0 has its array.
TEST_F(NetworkInfoLoader, FailedLoadReleasesItsArrays) {
    // Network 0 is complete and allocated before network 1 fails.
    LoadOutcome outcome =
        load(one_network("", std::string(kOneOutput) + "networkOrdinal=1\n", "networkNum=2\n"));
    EXPECT_EQ(outcome.rc, -1);
    EXPECT_EQ(table[0].p_outputTensorSizeInfo, nullptr);
    EXPECT_EQ(table[1].p_outputTensorSizeInfo, nullptr);
}

// The id "12" is too short for the BCD check. If it were kept, the next text, which names no id,
// would fail too.
TEST_F(NetworkInfoLoader, EachLoadStartsFromItsOwnFile) {
    // A failed id check leaves no id behind for the next load.
    EXPECT_EQ(load(one_network("", kOneOutput, "networkID=12\nnetworkNum=1\n")).rc, -1);
    EXPECT_EQ(loaded(one_network("inputTensorWidth=8\n")).inputTensorWidth, 8);
    release_output_tensor_arrays(table, kNetworkTableSize);
    // Nor does a count from an earlier load stand in for a missing networkNum.
    LoadOutcome outcome = load(one_network("", kOneOutput, ""));
    EXPECT_EQ(outcome.err, kLoaderNotice +
                               std::string("[DNN_LOADER][ERROR] Invalid num of networks 0\n") +
                               kLoaderFailed);
}

TEST_F(NetworkInfoLoader, ArbitraryBytesNeverCrash) {
    // The pieces are real keys, separators and values, so that random order still reaches deep
    // into the parser. The NUL is built with a count, since a literal "\0" would give an empty
    // string.
    const std::string alphabet[] = {"=",
                                    "\n",
                                    " ",
                                    "networkNum",
                                    "1",
                                    "0x",
                                    "networkOrdinal",
                                    "0",
                                    "outputTensorNum",
                                    "outputTensorDimSize",
                                    "outputTensorPadding",
                                    "outputTensorBytesPerElement",
                                    "29",
                                    "-",
                                    "\r",
                                    "inputTensorFormat",
                                    "Y",
                                    std::string(1, '\0'),
                                    "\xff",
                                    "2"};
    // A fixed start value makes the 300 texts the same in every run, so a crash can be repeated.
    uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int tokens = static_cast<int>(state % 60);
        for (int t = 0; t < tokens; ++t) {
            state = state * 1103515245u + 12345u;
            // The upper bits choose the piece, because the low bits of such a generator repeat
            // after short periods.
            text += alphabet[(state >> 16) % std::size(alphabet)];
        }
        // This step is needed between rounds: a round with 0 tokens never advances the state in
        // the loop, and without it every later round would be empty as well.
        state = state * 1103515245u + 12345u;
        LoadOutcome outcome = load(text);
        // Either result is fine here; the test is that the load returns at all and leaves a table
        // that can be released and preset again.
        EXPECT_TRUE(outcome.rc == 0 || outcome.rc == -1);
        release_output_tensor_arrays(table, kNetworkTableSize);
        preset_network_table(table);
    }
}

// The accessors in a fresh process, before any load.
TEST(NetworkInfoAccessors, WarnBeforeAnyLoad) {
    // The threadsafe style starts the test program anew for the child process, so loads done by
    // earlier tests in this process cannot have set the loader's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The && calls the second accessor only if the first returned null, and the pattern spans the
    // whole output, so exactly one warning from each is required. _exit skips the usual cleanup at
    // exit, hence the explicit flush before it.
    EXPECT_EXIT(
        {
            bool ok = get_dnn_nw_info() == nullptr && get_num_of_networks() == 0;
            fflush(stderr);
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "^\\[DNN_LOAD\\] WARNING: dnn_nw_info config params not loaded !!\n"
        "\\[DNN_LOAD\\] WARNING: dnn_nw_info config params not loaded !!\n$");
}

}  // namespace
