/*
 * Walks a parsed model once, from top to bottom, and writes it as text to the given stream. The
 * file line comes first, then each package with its images, then the trailer's members, registers
 * and network summary. The model is only read, and no value is judged here. The path, member names
 * and version strings go through the escaping helpers before they are printed.
 */
#include "text_report.h"

#include "cpio_walker.h"
#include "register_view.h"
#include "report_figures.h"
#include "text_escape.h"

namespace {

using ull = unsigned long long;

// The image's position counts from the start of its package, so the package's offset is added to
// print a place in the file.
void print_image(FILE* out, const PackageRecord& package, const ImageRecord& image) {
    std::fprintf(out, "  image at offset %llu: target %u",
                 static_cast<ull>(package.offset + image.position), image.fields.target_id);
    // A negative chunk_index marks an image without a weights chunk. The index counts from 0 and
    // is printed from 1, so index 0 reads "weights chunk 1".
    if (image.chunk_index >= 0) {
        std::fprintf(out, " (weights chunk %d at weights offset %llu)", image.chunk_index + 1,
                     static_cast<ull>(image.weights_offset));
    }
    // The version goes out with its field size, since a string that fills the whole field has no
    // NUL byte to end it.
    std::fprintf(out, ", address 0x%08X, image_size %u, data %u, pad %u, version \"%s\"\n",
                 image.fields.target_addr, image.fields.image_size, image.data_length(), image.pad,
                 escape_field(image.fields.version_str, kVersionFieldSize).c_str());
}

}  // namespace

void print_text_report(FILE* out, const std::string& path, const TsbModel& model) {
    std::fprintf(out, "file %s: %llu bytes: %zu package%s of %llu bytes, trailer of %llu bytes",
                 escape_text(path).c_str(), static_cast<ull>(model.file_size),
                 model.packages.size(), model.packages.size() == 1 ? "" : "s",
                 static_cast<ull>(model.packages_end), static_cast<ull>(trailer_length(model)));
    if (bytes_after_trailer(model) > 0) {
        std::fprintf(out, ", %llu bytes after it", static_cast<ull>(bytes_after_trailer(model)));
    }
    std::fputc('\n', out);

    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        std::fprintf(out,
                     "package %zu at offset %llu: length %u, current_num %u/total_num %u, "
                     "hdr_flag %u, download_size %u\n",
                     i + 1, static_cast<ull>(package.offset), package.length,
                     package.fields.current_num, package.fields.total_num, package.fields.hdr_flag,
                     package.fields.download_size);
        if (package.has_info) {
            std::fprintf(
                out, "  PackageInfo: image_count %u, packet version \"%s\"\n",
                package.info_fields.image_count,
                escape_field(package.info_fields.packet_version, kVersionFieldSize).c_str());
        }
        for (const ImageRecord& image : package.images) {
            print_image(out, package, image);
        }
    }

    const TrailerRecord& trailer = model.trailer;
    // Without a trailer there are no members or registers to show, so the report ends here, with
    // no register or network lines.
    if (!trailer.present) {
        std::fprintf(out, "trailer: none\n");
        return;
    }
    std::fprintf(out, "trailer at offset %llu: %llu bytes, %zu member%s\n",
                 static_cast<ull>(trailer.offset), static_cast<ull>(trailer_length(model)),
                 trailer.members.size(), trailer.members.size() == 1 ? "" : "s");
    for (const CpioMember& member : trailer.members) {
        std::fprintf(out, "  member \"%s\" at offset %llu: %u bytes, mode 0%o\n",
                     escape_text(member.name).c_str(), static_cast<ull>(member.header_offset),
                     member.fields[kNewcFilesize], member.fields[kNewcMode]);
    }

    // The raw register bytes are decoded once; both the table below and the network summary work
    // from these views.
    const std::vector<RegisterView> registers = view_registers(trailer.registers);
    std::fprintf(out, "registers: %zu records\n", registers.size());
    for (const RegisterView& view : registers) {
        std::fprintf(out, "  %2u  0x%04X  width %u  value 0x%08X  %s\n", view.index, view.addr,
                     view.width, view.value, view.group.c_str());
    }
    const NetworkSummary summary = summarise_network(registers);
    if (summary.known) {
        std::fprintf(out, "network: %s sequence (mode %u), input %u units, output %u units\n",
                     summary.sequence.c_str(), summary.mode, summary.input_units,
                     summary.output_units);
    } else {
        std::fprintf(out, "network: unknown (the register records are incomplete)\n");
    }
}
