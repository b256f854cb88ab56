/*
 * Turns the key=value text of a network description into records of a table registered beforehand
 * with set_dnn_nw_info_table. A first pass picks id, header size and network count from anywhere
 * in the text; a second pass starts again at the beginning, fills one record per network and
 * allocates its output array. derive_sizes then computes the dependent sizes and raises the loaded
 * flag, without which the getters return nothing but a warning. This state is per thread, so
 * registration, load and getters must run on the same thread.
 */
#include "network_info_loader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "loader_messages.h"
#include "network_info_pair_reader.h"
#include "network_info_text.h"

namespace {

// Module state, zero at program start; each thread has its own, so that
// callers on several threads (the library's) each load their own table.
thread_local sc_dnn_nw_info_t* dnn_nw_info = nullptr;
// Set by the first pass from networkNum; it bounds the loops of the second pass and of
// derive_sizes.
thread_local uint8_t num_of_networks = 0;
thread_local uint32_t network_id_bcd = 0;
// Cleared before any text is parsed and set only at the end of derive_sizes, so a load that fails
// on its content leaves the getters refusing.
thread_local bool dnn_nw_info_loaded = false;

constexpr size_t kPathMax = 2047;
constexpr int64_t kMaxNetworkIdDecimal = 999999;
constexpr uint32_t kMaxNetworkIdBcd = 0x999999;
constexpr uint16_t kMaxDnnHeaderSize = 4096;
// Must not exceed kNetworkTableSize: the count checked against it bounds the index into both the
// caller's table and the allocated array.
constexpr uint8_t kMaxNetworks = 3;

// Number conversion in the manner of strtol: sign, longest run of valid
// digits, 0 when there is none. Base 10 or 0 (automatic).
int64_t to_number(const char* value, int base) {
    // Base 0 goes by the prefix, so "0x10" is 16 and "010" is 8, while base 10 reads "010" as 10.
    // A value beyond 64 bits is clamped by strtoll to the nearest limit.
    return strtoll(value, nullptr, base);
}

// Makes masking, shifting and adding well defined for negative input: -1 becomes all ones, and
// with the mask 0xFFF gives 0xFFF.
uint64_t bits(int64_t number) {
    return static_cast<uint64_t>(number);
}

// BCD id from the first six characters of the value; positions past its end
// count as characters of code 0.
uint32_t bcd_from_digits(const char* value) {
    uint32_t bcd = 0;
    // Once the terminator is met, value is not read again; this keeps a short string from being
    // read past its end.
    bool ended = false;
    for (unsigned p = 0; p < 6; ++p) {
        uint32_t code = 0;
        if (!ended) {
            code = static_cast<unsigned char>(value[p]);
            ended = code == 0;
        }
        // The first digit lands in bits 20 to 23 and the sixth in bits 0 to 3, so "123456" gives
        // 0x123456. A missing character wraps to 0xFFFFFFD0 and sets the high bits; "12" therefore
        // ends above kMaxNetworkIdBcd and is refused by the first pass, and such an id has to be
        // written "000012".
        bcd |= (code - 48u) << (20 - 4 * p);
    }
    return bcd;
}

// Paths longer than the loader's path buffer are refused before any read.
int check_path_length(const char* path) {
    // The path must not be null; load_dnn_nw_info_file checks that first. Exactly 2047 characters
    // still pass.
    if (strlen(path) > kPathMax) {
        loader_message("[DNN_LOADER][ERROR] path longer than %zu characters\n", kPathMax);
        return -1;
    }
    return 0;
}

// First pass over the whole text. Sets the header size of this load.
int read_first_pass(const char* text, size_t length, uint16_t* header_size) {
    NetworkInfoCursor cursor{text, length};
    *header_size = 0;

    NetworkInfoPair pair;
    int got;
    // Keys of the network blocks are passed over here. If a key of this pass occurs twice, the
    // last one counts.
    while ((got = read_network_info_pair(&cursor, &pair)) == 1) {
        int64_t number = to_number(pair.value, 10);
        if (strcmp(pair.key, kNetworkIdKey) == 0) {
            // The cast turns a small negative id into a large number, so that -1 is refused as
            // 4294967295.
            if (static_cast<uint32_t>(number) > kMaxNetworkIdDecimal) {
                loader_message("[DNN_LOADER][ERROR] Invalid Network ID(decimal) %d\n",
                               static_cast<int32_t>(number));
                return -1;
            }
            // Built from the text, not from number, because the digit positions and leading zeros
            // matter.
            network_id_bcd = bcd_from_digits(pair.value);
        } else if (strcmp(pair.key, kApParamSizeKey) == 0) {
            *header_size = static_cast<uint16_t>(((bits(number) + 15) & ~uint64_t{15}) + 12);
        } else if (strcmp(pair.key, "networkNum") == 0) {
            num_of_networks = static_cast<uint8_t>(number);
        }
    }
    if (got < 0) {
        return -1;
    }

    if (network_id_bcd > kMaxNetworkIdBcd) {
        loader_message("[DNN_LOADER][ERROR] Invalid Network ID(BCD) 0x%08X\n", network_id_bcd);
        return -1;
    }
    // The size was rounded up to a multiple of 16 and 12 was added: 100 gives 112 + 12 = 124. An
    // apParamSize of 4080 gives 4092 and passes, 4081 gives 4108 and is refused. Without the key
    // the size stays 0, which passes too.
    if (*header_size > kMaxDnnHeaderSize) {
        loader_message("[DNN_LOADER][ERROR] Invalid DNN Header Size %d\n", *header_size);
        return -1;
    }
    // The count is reset to 0 before this pass, so a text without networkNum is refused here as
    // well.
    if (num_of_networks < 1 || num_of_networks > kMaxNetworks) {
        loader_message("[DNN_LOADER][ERROR] Invalid num of networks %d\n", num_of_networks);
        return -1;
    }
    return 0;
}

// The match is exact and case-sensitive. An unknown word does not fail the load: it goes on with
// RGB after a warning.
sc_input_tensor_format_t format_from_word(const char* word) {
    for (const InputTensorFormatWord& format : kInputTensorFormatWords) {
        if (strcmp(word, format.word) == 0) {
            return format.code;
        }
    }
    loader_warning("[DNN_LOADER][WARNING] invalid InputTensor format(%s), corrected to RGB\n",
                   word);
    return SC_INPUT_TENSOR_FORMAT_RGB;
}

// Matrix keys and their masks: 12 bits in columns 0 to 2, 13 bits in column 3.
struct MatrixKey {
    const char* key;
    // A pointer to member lets one loop in store_block_pair serve every key of the table.
    uint16_t sc_dnn_nw_info_t::*field;
    uint16_t mask;
};
constexpr MatrixKey kMatrixKeys[] = {
    {"inputTensorNorm_K00", &sc_dnn_nw_info_t::inputTensorNorm_K00, 0xFFF},
    {"inputTensorNorm_K02", &sc_dnn_nw_info_t::inputTensorNorm_K02, 0xFFF},
    {"inputTensorNorm_K03", &sc_dnn_nw_info_t::inputTensorNorm_K03, 0x1FFF},
    {"inputTensorNorm_K11", &sc_dnn_nw_info_t::inputTensorNorm_K11, 0xFFF},
    {"inputTensorNorm_K13", &sc_dnn_nw_info_t::inputTensorNorm_K13, 0x1FFF},
    {"inputTensorNorm_K20", &sc_dnn_nw_info_t::inputTensorNorm_K20, 0xFFF},
    {"inputTensorNorm_K22", &sc_dnn_nw_info_t::inputTensorNorm_K22, 0xFFF},
    {"inputTensorNorm_K23", &sc_dnn_nw_info_t::inputTensorNorm_K23, 0x1FFF},
};

struct ClipKey {
    const char* key;
    uint32_t sc_dnn_nw_info_t::*field;
};
constexpr ClipKey kClipKeys[] = {
    {"yClip", &sc_dnn_nw_info_t::yClip},
    {"cbClip", &sc_dnn_nw_info_t::cbClip},
    {"crClip", &sc_dnn_nw_info_t::crClip},
};

// The per-channel keys and fields of one channel.
struct ChannelKeys {
    const char* norm_key;
    const char* shift_key;
    // One value under this key carries both limits, the maximum in its upper half and the minimum
    // in its lower half.
    const char* clip_key;
    uint16_t sc_dnn_nw_info_t::*norm;
    uint8_t sc_dnn_nw_info_t::*shift;
    uint16_t sc_dnn_nw_info_t::*clip_max;
    uint16_t sc_dnn_nw_info_t::*clip_min;
};
constexpr ChannelKeys kChannelKeys[] = {
    {"inputNorm_CH0", "inputNormShift_CH0", "inputNormClip_CH0", &sc_dnn_nw_info_t::inputNorm_CH0,
     &sc_dnn_nw_info_t::inputNormShift_CH0, &sc_dnn_nw_info_t::inputNormClipMax_CH0,
     &sc_dnn_nw_info_t::inputNormClipMin_CH0},
    {"inputNorm_CH1", "inputNormShift_CH1", "inputNormClip_CH1", &sc_dnn_nw_info_t::inputNorm_CH1,
     &sc_dnn_nw_info_t::inputNormShift_CH1, &sc_dnn_nw_info_t::inputNormClipMax_CH1,
     &sc_dnn_nw_info_t::inputNormClipMin_CH1},
    {"inputNorm_CH2", "inputNormShift_CH2", "inputNormClip_CH2", &sc_dnn_nw_info_t::inputNorm_CH2,
     &sc_dnn_nw_info_t::inputNormShift_CH2, &sc_dnn_nw_info_t::inputNormClipMax_CH2,
     &sc_dnn_nw_info_t::inputNormClipMin_CH2},
    {"inputNorm_CH3", "inputNormShift_CH3", "inputNormClip_CH3", &sc_dnn_nw_info_t::inputNorm_CH3,
     &sc_dnn_nw_info_t::inputNormShift_CH3, &sc_dnn_nw_info_t::inputNormClipMax_CH3,
     &sc_dnn_nw_info_t::inputNormClipMin_CH3},
};

// Stores one pair of a network block into the record. Returns true when the
// pair was outputTensorNum, which ends the block's key list.
bool store_block_pair(sc_dnn_nw_info_t* record, const NetworkInfoPair& pair) {
    const char* key = pair.key;
    // Handled before the number conversion because its value is a word.
    if (strcmp(key, "inputTensorFormat") == 0) {
        record->inputTensorFormat = format_from_word(pair.value);
        return false;
    }
    // Base 0 lets block values be written in hexadecimal; the output runs and the first pass read
    // decimal only.
    uint64_t number = bits(to_number(pair.value, 0));
    if (strcmp(key, "inputTensorWidth") == 0) {
        record->inputTensorWidth = static_cast<uint16_t>(number);
    } else if (strcmp(key, "inputTensorHeight") == 0) {
        record->inputTensorHeight = static_cast<uint16_t>(number);
    } else if (strcmp(key, "inputTensorNorm_YGain") == 0) {
        record->inputTensorNorm_YGain = static_cast<uint8_t>(number);
    } else if (strcmp(key, "inputTensorNorm_YAdd") == 0) {
        record->inputTensorNorm_YAdd = static_cast<uint16_t>(number);
    } else if (strcmp(key, "outputTensorNum") == 0) {
        record->outputTensorNum = static_cast<uint8_t>(number);
        return true;
    } else {
        for (const MatrixKey& m : kMatrixKeys) {
            if (strcmp(key, m.key) == 0) {
                // Bits above the mask are dropped without a message: 0x1234 under 0xFFF is stored
                // as 0x234.
                record->*m.field = static_cast<uint16_t>(number & m.mask);
                return false;
            }
        }
        for (const ClipKey& c : kClipKeys) {
            if (strcmp(key, c.key) == 0) {
                record->*c.field = static_cast<uint32_t>(number);
                return false;
            }
        }
        for (const ChannelKeys& ch : kChannelKeys) {
            if (strcmp(key, ch.norm_key) == 0) {
                record->*ch.norm = static_cast<uint16_t>(number & 0x1FF);
            } else if (strcmp(key, ch.shift_key) == 0) {
                record->*ch.shift = static_cast<uint8_t>(number & 1);
            } else if (strcmp(key, ch.clip_key) == 0) {
                // Nine bits are kept of each half: 0x00FF0010 gives a maximum of 255 and a minimum
                // of 16.
                record->*ch.clip_max = static_cast<uint16_t>((number >> 16) & 0x1FF);
                record->*ch.clip_min = static_cast<uint16_t>(number & 0x1FF);
            }
        }
    }
    // An unknown key also ends here; it is ignored without a message.
    return false;
}

// The three runs of output tensor keys that follow outputTensorNum.
enum class OutputRun { DimSize, Padding, BytesPerElement };

struct OutputRunInfo {
    const char* prefix;
    const char* insufficient_message;
};

// The last run leaves the switch by break and takes the return below it, so that every path
// returns a value.
OutputRunInfo output_run_info(OutputRun run) {
    switch (run) {
        case OutputRun::DimSize:
            return {"outputTensorDimSize",
                    "[DNN_LOADER][ERROR] Insufficient outputTensorDimSize* settings in "
                    "network_info.txt\n"};
        case OutputRun::Padding:
            return {"outputTensorPadding",
                    "[DNN_LOADER][ERROR] Insufficient outputTensorPadding* settings in "
                    "network_info.txt\n"};
        case OutputRun::BytesPerElement:
            break;
    }
    return {"outputTensorBytesPerElement",
            "[DNN_LOADER][ERROR] Insufficient outputTensorBytesPerElement* settings in "
            "network_info.txt\n"};
}

// Fills one field of elements 0 to n-1 from the keys with the run's prefix,
// in the order in which they appear; other pairs are consumed and dropped.
int read_output_run(NetworkInfoCursor* file, OutputRun run, OutputTensorSizeInfo* elements,
                    uint8_t n) {
    OutputRunInfo info = output_run_info(run);
    size_t prefix_length = strlen(info.prefix);
    NetworkInfoPair pair;
    uint8_t j = 0;
    // j advances only on a matching key, so leaving the loop normally means that all n elements
    // have this field.
    while (j < n) {
        int got = read_network_info_pair(file, &pair);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            loader_message("%s", info.insufficient_message);
            return -1;
        }
        // Only the prefix is compared. The number behind it is not read: with j at 0,
        // "outputTensorDimSize7" fills element 0.
        if (strncmp(pair.key, info.prefix, prefix_length) != 0) {
            continue;
        }
        uint64_t number = bits(to_number(pair.value, 10));
        switch (run) {
            case OutputRun::DimSize:
                elements[j].outputTensorDimSize = static_cast<uint32_t>(number);
                break;
            case OutputRun::Padding:
                elements[j].outputTensorPadding = static_cast<uint8_t>(number);
                break;
            case OutputRun::BytesPerElement:
                elements[j].outputTensorBytesPerElement = static_cast<uint8_t>(number);
                break;
        }
        ++j;
    }
    return 0;
}

// Reads the block of network k, the pairs from just after its networkOrdinal
// up to its last bytes-per-element key. Allocates its output tensor array into
// *allocated.
int read_network_block(NetworkInfoCursor* file, sc_dnn_nw_info_t* record, uint8_t k,
                       OutputTensorSizeInfo** allocated) {
    NetworkInfoPair pair;
    int got;
    // outputTensorNum must be the last of the block's general keys, as anything after it is read
    // by the output runs, which drop it.
    while ((got = read_network_info_pair(file, &pair)) == 1) {
        if (store_block_pair(record, pair)) {
            break;
        }
    }
    if (got < 0) {
        return -1;
    }

    // The range 1 to 29 is checked before the allocation and before any loop runs up to n.
    uint8_t n = record->outputTensorNum;
    if (n == 0) {
        loader_message(
            "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM for NetworkOrdinal %d is set to 0 in "
            "config.txt\n",
            k);
        return -1;
    }
    if (n > kMaxOutputTensorNum) {
        loader_message(
            "[DNN_LOADER][ERROR] OUTPUTTENSOR_NUM  for NetworkOrdinal %d in the config.txt is "
            "set to %d\n",
            k, n);
        return -1;
    }

    auto* elements = static_cast<OutputTensorSizeInfo*>(calloc(n, sizeof(OutputTensorSizeInfo)));
    // The pointer held before is overwritten, not freed. An owner that loads into a used table
    // calls release_output_tensor_arrays first.
    record->p_outputTensorSizeInfo = elements;
    if (elements == nullptr) {
        loader_message("[DNN_LOADER][ERROR] p_outputTensorSizeInfo is NULL\n");
        return -1;
    }
    *allocated = elements;

    // The array is already noted in *allocated, so a failing run can return at once and
    // set_nw_info_from_bytes frees it. The order is fixed: a padding key ahead of the last size
    // key is consumed by the size run and not seen again.
    for (OutputRun run : {OutputRun::DimSize, OutputRun::Padding, OutputRun::BytesPerElement}) {
        if (read_output_run(file, run, elements, n) != 0) {
            return -1;
        }
    }
    return 0;
}

// Second pass: the blocks of networks 0 to num_of_networks-1, in that order.
int read_second_pass(const char* text, size_t length, const char* name, uint16_t header_size,
                     OutputTensorSizeInfo* (&allocated)[kNetworkTableSize]) {
    // The check for a missing table stands here because registration accepts any pointer; without
    // it the first record would be written through null.
    if (dnn_nw_info == nullptr) {
        loader_message("[DNN_LOADER][ERROR] no network table set for %s \n", name);
        return -1;
    }
    // A new cursor starts at the beginning again, so the blocks may stand before or after the keys
    // of the first pass.
    NetworkInfoCursor cursor{text, length};
    NetworkInfoCursor* file = &cursor;

    uint8_t k = 0;
    NetworkInfoPair pair;
    while (k < num_of_networks) {
        int got;
        while ((got = read_network_info_pair(file, &pair)) == 1) {
            // Ordinals are sought in ascending order from the current position. With two networks,
            // a block 1 placed before block 0 is passed over and the load ends with the
            // insufficient message.
            if (strcmp(pair.key, "networkOrdinal") == 0 && to_number(pair.value, 10) == k) {
                break;
            }
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        sc_dnn_nw_info_t* record = &dnn_nw_info[k];
        record->dnnHeaderSize = header_size;
        if (read_network_block(file, record, k, &allocated[k]) != 0) {
            return -1;
        }
        ++k;
    }

    if (k < num_of_networks) {
        loader_message(
            "[DNN_LOADER][ERROR] Insufficient network_num settings in network_info.txt\n");
        return -1;
    }
    return 0;
}

}  // namespace

// Only the pointer is kept. The table stays the caller's, must hold a record for each network
// loaded and must outlive the loads and the getters' use of it.
void set_dnn_nw_info_table(sc_dnn_nw_info_t* table) {
    dnn_nw_info = table;
}

namespace {

// Both passes over the text of one file. Each load starts from a clean count
// and id, so that a second load in the same process sees only its own file.
int set_nw_info_from_bytes(const char* text, size_t length, const char* name) {
    dnn_nw_info_loaded = false;
    num_of_networks = 0;
    network_id_bcd = 0;

    uint16_t header_size = 0;
    if (read_first_pass(text, length, &header_size) != 0) {
        return -1;
    }

    // Notes only what this call allocates, so that the cleanup leaves arrays from earlier loads in
    // other records alone.
    OutputTensorSizeInfo* allocated[kNetworkTableSize] = {};
    if (read_second_pass(text, length, name, header_size, allocated) != 0) {
        for (size_t k = 0; k < kNetworkTableSize; ++k) {
            // With no table registered nothing was allocated, so each entry is null and the null
            // table is not dereferenced below.
            if (allocated[k] == nullptr) {
                continue;
            }
            // Clears the record's pointer before the array goes, so that a later release does not
            // free it twice. Other fields written before the failure stay in the table.
            if (dnn_nw_info[k].p_outputTensorSizeInfo == allocated[k]) {
                dnn_nw_info[k].p_outputTensorSizeInfo = nullptr;
            }
            free(allocated[k]);
        }
        return -1;
    }
    return 0;
}

// Reads the file whole into text, then both passes over it.
int set_nw_info_from_path(const char* path, NetworkInfoText* text) {
    loader_notice("%s", kLoaderStartNotice);
    // Cleared before the file is touched, so that a refused path or a read error does not leave an
    // earlier table on offer.
    dnn_nw_info_loaded = false;
    if (check_path_length(path) != 0 || read_network_info_text(path, text) != 0) {
        return -1;
    }
    return set_nw_info_from_bytes(text->bytes, text->length, path);
}

// The sizes derived from a loaded table: aligned input, inputTensorSize, the
// Y gain and every outputTensorSize.
void derive_sizes() {
    // Relies on a successful second pass: each record below the count then has an array of
    // outputTensorNum elements.
    for (uint8_t k = 0; k < num_of_networks; ++k) {
        sc_dnn_nw_info_t* record = &dnn_nw_info[k];
        // Rounds up to a multiple of 32: 640 stays 640, 641 becomes 672. The mask keeps bit 16, so
        // that 65535 becomes 65536 and not 0.
        record->inputTensorAlignedWidth = (uint32_t{record->inputTensorWidth} + 31) & 0x1FFE0;
        record->inputTensorAlignedHeight =
            uint32_t{record->inputTensorHeight} + (record->inputTensorHeight & 1u);
        uint32_t size = record->inputTensorAlignedWidth * record->inputTensorAlignedHeight;
        // Format Y keeps the gain from the text and a factor of 1; the others get gain 32 whatever
        // the text said. For RGB at 641 by 481 the size is 672 * 482 * 3 = 971712; Bayer RGB takes
        // the factor 4.
        if (record->inputTensorFormat != SC_INPUT_TENSOR_FORMAT_Y) {
            record->inputTensorNorm_YGain = 32;
            size *= record->inputTensorFormat == SC_INPUT_TENSOR_FORMAT_BAYER_RGB ? 4u : 3u;
        }
        record->inputTensorSize = size;

        for (uint8_t i = 0; i < record->outputTensorNum; ++i) {
            OutputTensorSizeInfo* element = &record->p_outputTensorSizeInfo[i];
            // Padding is counted in elements, before the multiplication: (1000 + 24) * 2 = 2048.
            element->outputTensorSize =
                (element->outputTensorDimSize + uint32_t{element->outputTensorPadding}) *
                uint32_t{element->outputTensorBytesPerElement};
        }
    }
    // Last step, so the getters offer the table only when its derived sizes are complete.
    dnn_nw_info_loaded = true;
}

}  // namespace

// Stops after the two passes: no sizes are derived and the loaded flag stays clear, so the getters
// still warn after a return of 0.
int set_nw_info_from_text(const char* text, size_t length, const char* name) {
    loader_notice("%s", kLoaderStartNotice);
    return set_nw_info_from_bytes(text, length, name);
}

// The binning option is accepted but has no influence on the result.
int load_dnn_nw_info_file(const char* path, sc_option_binning_opt_t /*binning*/,
                          NetworkInfoText* text) {
    // Returns before the loaded flag is cleared, so the state of an earlier load on this thread is
    // unchanged.
    if (path == nullptr) {
        loader_message("[DNN_LOADER] dnn config file is NULL !!\n");
        return -1;
    }
    if (set_nw_info_from_path(path, text) != 0) {
        loader_message("[DNN_LOADER] set_nw_info_from_file failed !!\n");
        return -1;
    }
    derive_sizes();
    return 0;
}

// The table keeps no pointer into text, so the caller may release the text after the call.
int load_dnn_nw_info_text(const char* text, size_t length, const char* name,
                          sc_option_binning_opt_t /*binning*/) {
    if (set_nw_info_from_text(text, length, name) != 0) {
        loader_message("[DNN_LOADER] set_nw_info_from_file failed !!\n");
        return -1;
    }
    derive_sizes();
    return 0;
}

// Returns the registered pointer itself, not a copy; changes made through it show in the caller's
// table.
sc_dnn_nw_info_t* get_dnn_nw_info() {
    if (!dnn_nw_info_loaded) {
        loader_warning("[DNN_LOAD] WARNING: dnn_nw_info config params not loaded !!\n");
        return nullptr;
    }
    return dnn_nw_info;
}

// The first pass refuses a count of 0, so 0 can only mean that nothing is loaded.
uint8_t get_num_of_networks() {
    if (!dnn_nw_info_loaded) {
        loader_warning("[DNN_LOAD] WARNING: dnn_nw_info config params not loaded !!\n");
        return 0;
    }
    return num_of_networks;
}

// Each pointer must be null or come from a load, so a new table has to be zeroed first. Clearing
// the pointers makes a second call harmless; outputTensorNum and the loaded flag stay as they
// were.
void release_output_tensor_arrays(sc_dnn_nw_info_t* table, size_t records) {
    if (table == nullptr) {
        return;
    }
    for (size_t k = 0; k < records; ++k) {
        free(table[k].p_outputTensorSizeInfo);
        table[k].p_outputTensorSizeInfo = nullptr;
    }
}
