#include "register_expectation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "loader_messages.h"
#include "network_info_loader.h"
#include "network_info_pair_reader.h"
#include "register_trailer.h"
#include "register_trailer_format.h"

namespace {

// The loader's lines go into a string while the text is loaded.
struct LoaderLines {
    std::string* text;
    explicit LoaderLines(std::string* into) : text(into) {
        set_loader_message_sink(
            [](void* context, const char* line) {
                std::string& collected = *static_cast<std::string*>(context);
                // Bounded: a text with many faults cannot grow this without end.
                if (collected.size() < 65536) {
                    collected += line;
                }
            },
            text);
    }
    ~LoaderLines() { set_loader_message_sink(nullptr, nullptr); }
    LoaderLines(const LoaderLines&) = delete;
    LoaderLines& operator=(const LoaderLines&) = delete;
};

const char* format_word(int32_t code) {
    for (const InputTensorFormatWord& format : kInputTensorFormatWords) {
        if (format.code == code) {
            return format.word;
        }
    }
    return "?";
}

// Copies the loaded table into the description, before it is released.
void describe_table(void* context, const sc_dnn_nw_info_t* table, uint8_t count) {
    NetworkDescription& description = *static_cast<NetworkDescription*>(context);
    description.loaded = table != nullptr;
    for (uint8_t k = 0; table != nullptr && k < count && k < kNetworkTableSize; ++k) {
        const sc_dnn_nw_info_t& record = table[k];
        NetworkView view;
        view.width = record.inputTensorWidth;
        view.height = record.inputTensorHeight;
        view.aligned_width = record.inputTensorAlignedWidth;
        view.aligned_height = record.inputTensorAlignedHeight;
        view.format = record.inputTensorFormat;
        view.format_name = format_word(record.inputTensorFormat);
        view.input_size = record.inputTensorSize;
        view.dnn_header_size = record.dnnHeaderSize;
        for (uint8_t i = 0; record.p_outputTensorSizeInfo != nullptr && i < record.outputTensorNum;
             ++i) {
            const OutputTensorSizeInfo& output = record.p_outputTensorSizeInfo[i];
            view.outputs.push_back({output.outputTensorDimSize, output.outputTensorPadding,
                                    output.outputTensorBytesPerElement, output.outputTensorSize});
        }
        description.networks.push_back(view);
    }
}

// networkID and apParamSize as the text gives them, by the loader's own pair
// rule; as in its first pass, the last occurrence counts.
void read_header_keys(const uint8_t* text, size_t length, NetworkDescription& description) {
    NetworkInfoCursor cursor{reinterpret_cast<const char*>(text), length};
    NetworkInfoPair pair;
    while (read_network_info_pair(&cursor, &pair) == 1) {
        if (std::strcmp(pair.key, kNetworkIdKey) == 0) {
            description.network_id = pair.value;
        } else if (std::strcmp(pair.key, kApParamSizeKey) == 0) {
            description.ap_param_size = pair.value;
        }
    }
}

}  // namespace

ExpectationStatus expect_trailer(const uint8_t* text, size_t length,
                                 RegisterExpectation& expectation) {
    int built = 0;
    {
        LoaderLines lines(&expectation.loader_output);
        // The loader reports a failed allocation like a fault of the text;
        // errno tells the two apart.
        errno = 0;
        built = register_trailer_in_memory(
            reinterpret_cast<const char*>(text), length, kNetworkInfoMemberName,
            expectation.records, expectation.trailer, describe_table, &expectation.network);
        if (expectation.network.loaded) {
            read_header_keys(text, length, expectation.network);
        }
    }
    if (expectation.records.empty()) {
        return errno == ENOMEM ? ExpectationStatus::Failed : ExpectationStatus::Refused;
    }
    expectation.loaded = true;
    return built == 0 ? ExpectationStatus::Ok : ExpectationStatus::Failed;
}
