/*
 * Zeroes each of the kNetworkTableSize records before setting its clip maxima, since a memset
 * afterwards would wipe the 255s.
 */
#include "network_table_presets.h"

#include <cstring>

void preset_network_table(sc_dnn_nw_info_t* table) {
    for (size_t k = 0; k < kNetworkTableSize; ++k) {
        sc_dnn_nw_info_t* record = &table[k];
        memset(record, 0, sizeof *record);
        record->inputNormClipMax_CH0 = 255;
        record->inputNormClipMax_CH1 = 255;
        record->inputNormClipMax_CH2 = 255;
        record->inputNormClipMax_CH3 = 255;
    }
}
