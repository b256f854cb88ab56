#pragma once

#include <sys/types.h>

#include <cstddef>

#include "cpio_newc_format.h"
#include "register_record.h"

// What the register trailer holds: a cpio "newc" archive (cpio_newc_format.h)
// of two regular members with permissions 644 and nothing else set, the
// register records (register_record.h) and then the network information file,
// byte for byte. Writers and readers of trailers take the names from here.

inline constexpr char kRegistersMemberName[] = "vsr820_regs";
inline constexpr char kNetworkInfoMemberName[] = "network_info.txt";
inline constexpr mode_t kTrailerMemberPermissions = 0644;
// The members in the order the archive holds them.
inline constexpr const char* kTrailerMemberNames[] = {kRegistersMemberName, kNetworkInfoMemberName};
inline constexpr size_t kTrailerMemberCount =
    sizeof kTrailerMemberNames / sizeof kTrailerMemberNames[0];
