/*
 * Looks up trailer members by name in the header walk's list, decides which may be extracted, and
 * loads their data from the file. Both extraction tests share one verdict, so they cannot
 * disagree.
 */
#include "trailer_members.h"

#include "network_info_text.h"
#include "register_trailer_format.h"

const CpioMember* find_trailer_member(const TrailerRecord& trailer, const char* name) {
    for (const CpioMember& member : trailer.members) {
        if (member.name == name) {
            // Points into trailer.members, so it dangles once that vector grows or is reassigned.
            return &member;
        }
    }
    return nullptr;
}

MemberExtraction member_extraction(const TrailerRecord& trailer, const char* name,
                                   const CpioMember*& member) {
    member = nullptr;
    if (!trailer.present) {
        return MemberExtraction::NoTrailer;
    }
    // The walk may have listed members even here; member stays null regardless.
    if (!trailer.archive_ok) {
        return MemberExtraction::TrailerUnreadable;
    }
    member = find_trailer_member(trailer, name);
    if (member == nullptr) {
        return MemberExtraction::Missing;
    }
    // On TooLarge, member stays set, so a caller can still report its declared size.
    if (member->fields[kNewcFilesize] > kNetworkInfoMaxSize) {
        return MemberExtraction::TooLarge;
    }
    return MemberExtraction::Extracted;
}

bool member_is_extracted(const TrailerRecord& trailer, size_t index) {
    if (index >= trailer.members.size()) {
        return false;
    }
    const CpioMember& member = trailer.members[index];
    for (const char* name : kTrailerMemberNames) {
        const CpioMember* first = nullptr;
        if (member.name == name) {
            // Comparing addresses rules out duplicates: with one name at indexes 0 and 3, first
            // points to index 0, so 3 yields false.
            return member_extraction(trailer, name, first) == MemberExtraction::Extracted &&
                   first == &member;
        }
    }
    return false;
}

InspectOutcome read_member_data(const ByteSource& source, const CpioMember& member,
                                MemberBytes& bytes) {
    // The declared size is not limited here; member_extraction applies that limit.
    const size_t length = member.fields[kNewcFilesize];
    // One byte more than the data, so that an empty member has a buffer too.
    bytes = allocate_bytes(length + 1);
    if (!bytes) {
        return out_of_memory_fault();
    }
    if (source_read(source, member.data_offset, bytes.get(), length) != 0) {
        return source_fault(source, machine_fault("cannot read the file"));
    }
    return outcome_ok();
}
