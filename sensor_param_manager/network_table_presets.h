#pragma once

#include "dnn_network_info.h"

// Prepares a NetworkTable for a load: every field of the three records is 0,
// except the upper clip limits of the four channels, which are 255. A channel
// whose keys the file lacks keeps these defaults.
void preset_network_table(sc_dnn_nw_info_t* table);
