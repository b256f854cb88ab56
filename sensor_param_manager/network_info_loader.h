#pragma once

#include <cstddef>
#include <cstdint>

#include "dnn_network_info.h"
#include "network_info_text.h"

// Loader of network_info.txt. Its module state (the registered table, the
// network count, the BCD network id and the loaded flag) belongs to the
// calling thread: one load at a time per thread, and loads on different
// threads never share it.

// Keys of the first pass that the table does not keep as written.
inline constexpr char kNetworkIdKey[] = "networkID";
inline constexpr char kApParamSizeKey[] = "apParamSize";

// Registers the caller's NetworkTable; the reader writes through it. No check.
void set_dnn_nw_info_table(sc_dnn_nw_info_t* table);

// The loader prints its lines through loader_message (loader_messages.h):
// the run's message sink (run_messages.h).

// Two-pass reader over the text of a network information file held in
// memory (name stands for the file in messages): first pass networkID,
// apParamSize and networkNum, second pass the network blocks in the order 0,
// 1, 2. Returns 0 or -1, with one "[DNN_LOADER][ERROR] " line for every
// failure. On failure the output tensor arrays that this call allocated are
// released and their pointers cleared.
int set_nw_info_from_text(const char* text, size_t length, const char* name);

// Reads the file, read whole once, with the two passes of
// set_nw_info_from_text, then derives the aligned input sizes,
// inputTensorSize, the Y gain and every outputTensorSize. Returns 0 or -1.
// The bytes it read are handed back in text (also on failure, as far as they
// were read), so that a caller can store exactly what the table was made
// from.
int load_dnn_nw_info_file(const char* path, sc_option_binning_opt_t binning, NetworkInfoText* text);

// load_dnn_nw_info_file on a text in memory; name stands for the file in
// messages.
int load_dnn_nw_info_text(const char* text, size_t length, const char* name,
                          sc_option_binning_opt_t binning);

// The registered table once a load has succeeded; otherwise a warning and null.
sc_dnn_nw_info_t* get_dnn_nw_info();

// The network count once a load has succeeded; otherwise a warning and 0.
uint8_t get_num_of_networks();

// Frees the output tensor array of each of the first `records` records and
// clears its pointer. The loader never frees the arrays of a successful load;
// their owner calls this when it is done with the table.
void release_output_tensor_arrays(sc_dnn_nw_info_t* table, size_t records);
