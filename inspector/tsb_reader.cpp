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
    read_trailer_archive(source, trailer, model.problems);
    if (!trailer.archive_ok) {
        model.problems.push_back(
            {trailer.offset,
             "trailer: libarchive cannot read it as a cpio archive: " + trailer.archive_error});
    }
}
