#include "register_expectation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "network_info_loader.h"
#include "network_info_pair_reader.h"
#include "register_trailer.h"
#include "register_trailer_format.h"
#include "run_messages.h"
#include "scoped_resources.h"

namespace {

// The loader's lines, collected while the text is loaded.
struct LoaderLines {
    std::string* text;
    // The loader tells a failed allocation by a line of its own; the load
    // then fails as for a fault of the text.
    bool out_of_memory = false;
};

// The loader's line for its allocation that failed.
constexpr char kLoaderAllocationLine[] = "p_outputTensorSizeInfo is NULL";

void collect_loader_line(void* context, MessageStream, const char* line, size_t length) {
    LoaderLines& lines = *static_cast<LoaderLines*>(context);
    if (std::string_view(line, length).find(kLoaderAllocationLine) != std::string_view::npos) {
        lines.out_of_memory = true;
    }
    // Bounded: a text with many faults cannot grow this without end.
    if (lines.text->size() < 65536) {
        lines.text->append(line, length);
    }
}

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
    // Each step says itself when it fails for want of memory.
    // Not cleared: the register sequence writes every byte it counts.
    const std::unique_ptr<uint8_t[]> registers(new (std::nothrow) uint8_t[kRegisterBufferSize]);
    if (!registers) {
        return ExpectationStatus::Failed;
    }
    const char* chars = reinterpret_cast<const char*>(text);
    LoaderLines lines{&expectation.loader_output};
    uint32_t register_bytes = 0;
    {
        const RunMessageScope collect({collect_loader_line, &lines});
        register_bytes =
            register_records_from_text(chars, length, kNetworkInfoMemberName, registers.get(),
                                       describe_table, &expectation.network);
        if (expectation.network.loaded) {
            read_header_keys(text, length, expectation.network);
        }
    }
    if (register_bytes == 0) {
        return lines.out_of_memory ? ExpectationStatus::Failed : ExpectationStatus::Refused;
    }
    expectation.records.assign(registers.get(), registers.get() + register_bytes);
    expectation.loaded = true;
    // The archive the trailer writer makes of them, in memory.
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr) {
        return ExpectationStatus::Failed;
    }
    const int written =
        write_register_trailer_archive(memory, registers.get(), register_bytes, chars, length);
    const int closed = std::fclose(memory);
    const std::unique_ptr<char, FreeDeleter> archive(bytes);
    if (written != 0 || closed != 0) {
        return ExpectationStatus::Failed;
    }
    expectation.trailer.assign(bytes, bytes + size);
    return ExpectationStatus::Ok;
}
