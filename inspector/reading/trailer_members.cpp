/*
 * Finds trailer members by name, decides which of them are extracted, and reads their data from
 * the source at the offset recorded in the member.
 */
#include "trailer_members.h"

#include <cstdlib>
#include <cstring>

#include "network_info_text.h"
#include "register_trailer_format.h"

const CpioMember* find_trailer_member(const TrailerRecord& trailer, const char* name) {
    for (const CpioMember& member : trailer.members) {
        if (member.name == name) {
            return &member;
        }
    }
    return nullptr;
}

bool member_is_extracted(const TrailerRecord& trailer, size_t index) {
    if (!trailer.present || !trailer.archive_ok || index >= trailer.members.size()) {
        return false;
    }
    const CpioMember& member = trailer.members[index];
    if (member.fields[kNewcFilesize] > kNetworkInfoMaxSize) {
        return false;
    }
    for (const char* name : {kRegistersMemberName, kNetworkInfoMemberName}) {
        if (member.name == name) {
            // Compared by address, not by name, so of two members with the same name only the
            // earlier one passes.
            return find_trailer_member(trailer, name) == &member;
        }
    }
    return false;
}

int read_member_data(const ByteSource& source, const CpioMember& member, MemberBytes& bytes) {
    const size_t length = member.fields[kNewcFilesize];
    // One byte more than the data, so that an empty member has a buffer too.
    bytes = allocate_bytes(length + 1);
    if (!bytes) {
        return -1;
    }
    // After -2 bytes still owns its buffer, but the content must not be used.
    return source_read(source, member.data_offset, bytes.get(), length) == 0 ? 0 : -2;
}
