#include "tsb_reader.h"

#include <cstdio>

#include "cpio_walker.h"
#include "package_walker.h"
#include "trailer_archive.h"

void read_tsb(const ByteSource& source, TsbModel& model) {
    walk_packages(source, model);
    assign_image_readings(model);
    if (!model.packages_complete) {
        return;
    }
    TrailerRecord& trailer = model.trailer;
    if (model.packages_end >= source.size) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the register trailer is missing: the file ends with the packages at offset "
                      "%llu",
                      static_cast<unsigned long long>(model.packages_end));
        model.problems.push_back({model.packages_end, text});
        return;
    }
    trailer.present = true;
    trailer.offset = model.packages_end;
    walk_cpio_headers(source, model);
    for (const CpioMember& member : trailer.members) {
        if (member.name == "vsr820_regs") {
            trailer.registers_offset = member.data_offset;
            break;
        }
    }
    // libarchive takes a member's name whole, in a buffer of the size its
    // header declares, and looks past bytes that are no header for the next
    // one; it only gets a trailer whose headers the walk above has found in
    // order and within the file, so that memory stays bounded.
    if (trailer.end_found) {
        read_trailer_archive(source, trailer, model.problems);
    } else {
        trailer.archive_error = "its member headers do not lead to an end-of-archive record";
    }
    if (!trailer.archive_ok) {
        model.problems.push_back(
            {trailer.offset,
             "trailer: libarchive cannot read it as a cpio archive: " + trailer.archive_error});
    }
}
