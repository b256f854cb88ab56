#pragma once

// The sensor parameter manager, shared by the three programs: the network
// information loader, the register records, the DNN register sequence and the
// register trailer.

#include "cpio_newc_format.h"
#include "dnn_network_info.h"
#include "loader_messages.h"
#include "network_info_loader.h"
#include "network_info_text.h"
#include "network_table_presets.h"
#include "register_record.h"
#include "register_sequence.h"
#include "register_trailer.h"
#include "register_trailer_format.h"
