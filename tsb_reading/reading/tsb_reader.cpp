#include "tsb_reader.h"

#include <algorithm>
#include <string>

#include "cpio_walker.h"
#include "package_walker.h"
#include "register_trailer_format.h"
#include "text_format.h"
#include "trailer_archive.h"
#include "trailer_members.h"

namespace {

InspectOutcome read_contents(const ByteSource& source, TsbModel& model) {
    if (InspectOutcome walked = walk_packages(source, model); !walked.ok()) {
        return walked;
    }
    assign_image_readings(model);
    if (!model.packages_complete) {
        return outcome_ok();
    }
    TrailerRecord& trailer = model.trailer;
    if (model.plain) {
        // A plain package file holds the packages and nothing else: the
        // converter would take any further bytes as part of the last package.
        if (model.packages_end < source.size) {
            model.problems.push_back(
                {model.packages_end,
                 format_text("%llu bytes follow the packages; a plain package file (.lvq) holds "
                             "only packages",
                             static_cast<unsigned long long>(source.size - model.packages_end)),
                 "file.lvq_following_bytes"});
        }
        return outcome_ok();
    }
    if (model.packages_end >= source.size) {
        model.problems.push_back(
            {model.packages_end,
             format_text("the register trailer is missing: the file ends with the packages at "
                         "offset %llu, as a Vendrak run leaves it when its trailer step fails; "
                         "rebuild it, or convert its packages (tsbinfo --extract writes them "
                         "to packages.lvq) with Ostrel -r network_info.txt packages.lvq",
                         static_cast<unsigned long long>(model.packages_end)),
             "trailer.missing"});
        return outcome_ok();
    }
    trailer.present = true;
    trailer.offset = model.packages_end;
    walk_cpio_headers(source, model);
    if (const CpioMember* registers = find_trailer_member(trailer, kRegistersMemberName)) {
        // Read where the walk found the member; its headers lie inside the file.
        const size_t length =
            std::min<size_t>(registers->fields[kNewcFilesize], kRegisterCaptureLimit);
        trailer.registers.resize(length);
        if (source_read(source, registers->data_offset, trailer.registers.data(), length) == 0) {
            trailer.registers_found = true;
            trailer.registers_offset = registers->data_offset;
        } else {
            trailer.registers.clear();
        }
    }
    // libarchive takes a member's name whole, in a buffer of the size its
    // header declares, and looks past bytes that are no header for the next
    // one; it only gets a trailer whose headers the walk above has found in
    // order and within the file, so that memory stays bounded.
    if (!trailer.end_found) {
        // The walk has said where the headers stop leading on.
        trailer.archive_error = "its member headers do not lead to an end-of-archive record";
        return outcome_ok();
    }
    const InspectOutcome archive = read_trailer_archive(source, trailer, model.problems);
    if (!archive.ok()) {
        return archive;
    }
    if (!trailer.archive_ok && source.read_errno == 0) {
        model.problems.push_back(
            {trailer.offset,
             "trailer: libarchive cannot read it as a cpio archive: " + trailer.archive_error,
             "trailer.unreadable"});
    }
    return outcome_ok();
}

}  // namespace

InspectOutcome read_tsb(const ByteSource& source, TsbModel& model) {
    const InspectOutcome read = read_contents(source, model);
    return read.ok() ? source_fault(source, outcome_ok()) : read;
}
