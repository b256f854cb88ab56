#pragma once

#include <string>

#include "test_files.h"

// The network loader's lines and the network_info.txt texts the tests load.

// The loader's notice at the start of every load, and its line after a
// failed one.
inline const std::string kLoaderNotice = "[DNN_LOADER] set nw info from file \n";
inline const std::string kLoaderFailed = "[DNN_LOADER] set_nw_info_from_file failed !!\n";

// The bytes of the example network's network_info.txt (in examples/).
Bytes example_network_info();

// Copies the example network_info.txt into dir as name.
void put_network_info(const TempDir& dir, const std::string& name = "network_info.txt");

// network_info.txt of one network: networkID 000123, apParamSize 256, the
// given input keys, and two outputs of (1000 + 8) x 2 and (4 + 0) x 4 bytes.
std::string one_network_info(const std::string& input_keys);

// one_network_info of a 224 x 224 network with every input key set, four
// channels with values of their own; inputTensorFormat is the given word.
std::string network_info_with_format(const std::string& format);
