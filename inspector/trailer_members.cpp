/*
 * Works on the members found by the header walk, reading their data straight from the source by
 * offset and declared size, without libarchive. The lookup by name returns the first match, and
 * both the extraction test and the copy rely on that choice.
 */
#include "trailer_members.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // The same size limit applies to both extractable members.
    if (member.fields[kNewcFilesize] > kNetworkInfoMaxSize) {
        return false;
    }
    for (const char* name : {kRegistersMemberName, kNetworkInfoMemberName}) {
        if (member.name == name) {
            // Comparing addresses accepts only the first member of a name; a later duplicate is
            // not extracted.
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
    // The two failures stay distinct: -1 means no memory, -2 means the data could not be read.
    return source_read(source, member.data_offset, bytes.get(), length) == 0 ? 0 : -2;
}

int copy_trailer_member(const ByteSource& source, const TrailerRecord& trailer, const char* name,
                        int fd, std::string& error) {
    const CpioMember* member = find_trailer_member(trailer, name);
    if (member == nullptr) {
        error = std::string("the archive has no member \"") + name + "\"";
        return -1;
    }
    uint8_t piece[8192];
    const uint64_t length = member->fields[kNewcFilesize];
    for (uint64_t done = 0; done < length;) {
        // A member of 10000 bytes is copied as 8192 and then 1808; an empty one writes nothing and
        // succeeds.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof piece, length - done));
        if (source_read(source, member->data_offset + done, piece, n) != 0) {
            // A zero read_errno means that the system reported no error, so the message blames the
            // range.
            error = std::string("cannot read the file: ") +
                    (source.read_errno != 0 ? std::strerror(source.read_errno) : "out of range");
            return -1;
        }
        // Repeats after a partial write or an interrupting signal until the whole piece is out.
        for (size_t written = 0; written < n;) {
            const ssize_t w = write(fd, piece + written, n - written);
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                error = std::string("write failed: ") + std::strerror(errno);
                return -1;
            }
            written += static_cast<size_t>(w);
        }
        done += n;
    }
    return 0;
}
