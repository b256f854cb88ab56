/*
 * Writes a parsed file as readable lines to a stdio stream, without changing the model, the check
 * result or the digests it is given. Totals, weights, headroom and network come first, then the
 * packages with their images, then the trailer with its members and registers, and last the
 * warnings. Digests lie in lists apart from the model and are matched by index, so they must keep
 * the order of the model's packages, images and members. Version fields and member names from the
 * file are escaped before they are printed.
 */
#include "text_report.h"

#include <algorithm>
#include <cstring>

#include "cpio_walker.h"
#include "headroom.h"
#include "register_view.h"
#include "report_figures.h"
#include "tensor_text.h"
#include "text_escape.h"

namespace {

using ull = unsigned long long;

// ", sha256 HEX", or nothing when the digest cannot be given.
std::string digest_text(const std::string& hex) {
    return hex.empty() ? std::string() : ", sha256 " + hex;
}

void print_weights(FILE* out, const TsbModel& model, const CheckResult& check,
                   const TsbDigests& digests) {
    const WeightsFigures weights = weights_figures(model);
    // A null first means that no weights chunk was found; the branches below only choose how much
    // can be said about why.
    if (weights.first == nullptr) {
        // The note comes from the check's findings, which the JSON document
        // and --check show too.
        const bool warned =
            std::any_of(check.warnings.begin(), check.warnings.end(), [](const Problem& warning) {
                // The id is a C string, so strcmp compares its characters where == would compare
                // addresses.
                return std::strcmp(warning.id, kNoWeightsWarningId) == 0;
            });
        if (warned) {
            std::fprintf(out, "weights: none -- %s\n", kNoWeightsWarning);
        } else if (!model.packages_complete) {
            // With packages left unread the absence of weights is not proven, so the line speaks
            // only of those that could be read.
            std::fprintf(out, "weights: none in the packages that could be read\n");
        } else {
            std::fprintf(out, "weights: none\n");
        }
        return;
    }
    // Address and version are those of the first chunk; print_image shows each chunk's own. The
    // strings behind the c_str() calls are temporaries that live until the end of this statement,
    // so the pointers must not be kept.
    std::fprintf(out, "weights: %llu bytes in %u chunk%s at 0x%08X, version \"%s\"%s\n",
                 static_cast<ull>(weights.bytes), weights.chunks, plural(weights.chunks),
                 weights.first->fields.target_addr,
                 escape_field(weights.first->fields.version_str, kVersionFieldSize).c_str(),
                 digest_text(digests.weights).c_str());
}

// What one byte beyond a headroom figure does, as the end of its line.
std::string edge_text(HeadroomEdge edge, uint32_t packages) {
    if (edge == HeadroomEdge::Refused) {
        return "Vendrak refuses the set";
    }
    // packages is the number in the set now, so a set of 3 gives "the weights need package 4". The
    // weights line and the firmware line both use this text.
    return "the weights need package " + std::to_string(packages + 1);
}

void print_headroom(FILE* out, const Headroom& headroom) {
    // The figures count only when given is set; otherwise the note holds the reason and takes
    // their place.
    if (!headroom.given) {
        std::fprintf(out, "headroom: unknown (%s)\n", headroom.note.c_str());
        return;
    }
    std::fprintf(out,
                 "headroom: %llu more weights bytes fit in these %u package%s; one more and %s\n",
                 static_cast<ull>(headroom.weights), headroom.packages, plural(headroom.packages),
                 edge_text(headroom.weights_edge, headroom.packages).c_str());
    std::fprintf(out, "  %llu more weights bytes fit before the seventh package is full\n",
                 static_cast<ull>(headroom.weights_to_limit));
    // The firmware figure can be missing on its own, so this test comes after the weights lines,
    // which are printed either way.
    if (!headroom.firmware_given) {
        std::fprintf(out, "  firmware: unknown (%s)\n", headroom.firmware_note.c_str());
        return;
    }
    std::fprintf(out,
                 "  the first package takes %llu more firmware bytes (besides each image's pad "
                 "bytes); one more and %s\n",
                 static_cast<ull>(headroom.firmware),
                 edge_text(headroom.firmware_edge, headroom.packages).c_str());
}

void print_network(FILE* out, const NetworkDescription& network) {
    if (!network.loaded) {
        std::fprintf(out,
                     "network: unknown (the trailer holds no network_info.txt that the loader "
                     "takes)\n");
        return;
    }
    const std::string id = network.network_id.empty() ? "(none)" : network.network_id;
    const std::string ap = network.ap_param_size.empty() ? "(none)" : network.ap_param_size;
    // The header size shown is that of the first network. An empty list must be tested first,
    // since networks[0] would not exist; it shows as 0.
    const uint16_t header = network.networks.empty() ? 0 : network.networks[0].dnn_header_size;
    std::fprintf(out,
                 "network: networkID %s, apParamSize %s (DNN header of %u bytes), %zu network%s\n",
                 escape_text(id).c_str(), escape_text(ap).c_str(), header, network.networks.size(),
                 plural(network.networks.size()));
    for (size_t k = 0; k < network.networks.size(); ++k) {
        const NetworkView& view = network.networks[k];
        // A single network goes without a number. With several, each line names its network
        // counted from 0 and its output counted from 1, as in "network 1 output 1:" for the first
        // output of the second network.
        const std::string which = network.networks.size() == 1
                                      ? std::string("  ")
                                      : "  network " + std::to_string(k) + " ";
        std::fprintf(out, "%sinput: %s\n", which.c_str(), input_tensor_text(view).c_str());
        for (size_t i = 0; i < view.outputs.size(); ++i) {
            std::fprintf(out, "%soutput %zu: %s\n", which.c_str(), i + 1,
                         output_tensor_text(view.outputs[i]).c_str());
        }
    }
}

void print_image(FILE* out, const PackageRecord& package, const ImageRecord& image,
                 const std::string& digest) {
    // position counts from the start of the package, so the package's offset is added to give the
    // place in the file.
    std::fprintf(out, "  image at offset %llu: target 0x%02X",
                 static_cast<ull>(package.offset + image.position), image.fields.target_id);
    // A negative chunk_index means that the image has no place among the weights chunks. Others
    // count from 0 and are printed from 1, so index 0 reads "weights chunk 1".
    if (image.chunk_index >= 0) {
        std::fprintf(out, " (weights chunk %d at weights offset %llu)", image.chunk_index + 1,
                     static_cast<ull>(image.weights_offset));
    }
    std::fprintf(out, ", address 0x%08X, image_size %u, data %u, pad %u, version \"%s\"%s\n",
                 image.fields.target_addr, image.fields.image_size, image.data_length(), image.pad,
                 escape_field(image.fields.version_str, kVersionFieldSize).c_str(),
                 digest_text(digest).c_str());
}

void print_package(FILE* out, size_t index, const PackageRecord& package,
                   const TsbDigests& digests) {
    // The digest list may be shorter than the package list, so the index is tested first; a
    // missing digest becomes empty text, for which digest_text prints nothing.
    std::fprintf(
        out,
        "package %zu at offset %llu: length %u, current_num %u/total_num %u, "
        "hdr_flag %u, download_size %u%s\n",
        index + 1, static_cast<ull>(package.offset), package.length, package.fields.current_num,
        package.fields.total_num, package.fields.hdr_flag, package.fields.download_size,
        digest_text(index < digests.packages.size() ? digests.packages[index] : "").c_str());
    const PackageFill fill = package_fill(package);
    std::fprintf(out, "  [%s] firmware %llu, weights %llu, free %llu\n", fill_bar(fill).c_str(),
                 static_cast<ull>(fill.firmware), static_cast<ull>(fill.weights),
                 static_cast<ull>(fill.free));
    // info_fields is read only when has_info is set; a package without it simply lacks this line.
    if (package.has_info) {
        std::fprintf(out, "  PackageInfo: image_count %u, packet version \"%s\"\n",
                     package.info_fields.image_count,
                     escape_field(package.info_fields.packet_version, kVersionFieldSize).c_str());
    }
    for (size_t i = 0; i < package.images.size(); ++i) {
        // images holds one list per package, so the outer index must be tested before the inner
        // list is touched. An image without a digest is still printed.
        const bool known = index < digests.images.size() && i < digests.images[index].size();
        print_image(out, package, package.images[i], known ? digests.images[index][i] : "");
    }
}

// What the file holds, from its size to the register sequence.
void print_contents(FILE* out, const std::string& path, const TsbModel& model,
                    const CheckResult& check, const TsbDigests& digests) {
    std::fprintf(out, "file %s: %llu bytes%s\n", escape_text(path).c_str(),
                 static_cast<ull>(model.file_size), digest_text(digests.file).c_str());
    // This line is written in pieces and stays open until the fputc below. Each later piece brings
    // its own "; ", so a new one must go before that call and do the same.
    std::fprintf(out, "  %zu package%s, %llu bytes in all%s", model.packages.size(),
                 plural(model.packages.size()), static_cast<ull>(model.packages_end),
                 digest_text(digests.package_set).c_str());
    if (model.plain) {
        std::fputs("; no trailer (plain package file)", out);
    } else {
        std::fprintf(out, "; trailer of %llu bytes", static_cast<ull>(trailer_length(model)));
    }
    // Bytes after the trailer are counted only where there can be a trailer, so a plain package
    // file never shows this piece.
    if (!model.plain && bytes_after_trailer(model) > 0) {
        std::fprintf(out, "; %llu byte%s after it", static_cast<ull>(bytes_after_trailer(model)),
                     plural(bytes_after_trailer(model)));
    }
    std::fputc('\n', out);
    print_weights(out, model, check, digests);
    print_headroom(out, headroom_of(model, check));
    // The network description comes from the register check's result, not from the model, so the
    // check must have run before the report.
    print_network(out, check.registers.network);

    // The legend works out the bytes per character from the constants, but "1 MiB" is fixed text
    // and has to be kept in step with kPackageMaxSize by hand.
    std::fprintf(out,
                 "fill of each 1 MiB package, one character per %u bytes: %c firmware, %c weights, "
                 "%c free (in bytes, image headers included)\n",
                 kPackageMaxSize / kFillBarWidth, kFillFirmware, kFillWeights, kFillFree);
    for (size_t i = 0; i < model.packages.size(); ++i) {
        print_package(out, i, model.packages[i], digests);
    }

    const TrailerRecord& trailer = model.trailer;
    // Leaving here also skips the registers, which belong to the trailer. The warnings are not
    // lost, because print_text_report prints them after this function returns.
    if (!trailer.present) {
        std::fprintf(out, "trailer: none\n");
        return;
    }
    std::fprintf(out, "trailer at offset %llu: %llu bytes, %zu member%s\n",
                 static_cast<ull>(trailer.offset), static_cast<ull>(trailer_length(model)),
                 trailer.members.size(), plural(trailer.members.size()));
    for (size_t i = 0; i < trailer.members.size(); ++i) {
        const CpioMember& member = trailer.members[i];
        // The mode is printed in octal behind a literal 0, so 33188 reads 0100644.
        std::fprintf(out, "  member \"%s\" at offset %llu: %u bytes, mode 0%o%s\n",
                     escape_text(member.name).c_str(), static_cast<ull>(member.header_offset),
                     member.fields[kNewcFilesize], member.fields[kNewcMode],
                     digest_text(i < digests.members.size() ? digests.members[i] : "").c_str());
    }

    // The same views feed the listing and the summary below, so both describe the same records.
    const std::vector<RegisterView> registers = view_registers(trailer.registers);
    std::fprintf(out, "registers: %zu record%s\n", registers.size(), plural(registers.size()));
    for (const RegisterView& view : registers) {
        std::fprintf(out, "  %2u  0x%04X  width %u  value 0x%08X  %s\n", view.index, view.addr,
                     view.width, view.value, view.group.c_str());
    }
    const NetworkSummary summary = summarise_network(registers);
    // The summary's other fields are printed only when known is set; incomplete register records
    // give the plain sentence instead.
    if (summary.known) {
        std::fprintf(out,
                     "register sequence: %s (mode %u); input side %u units of %u bytes (DNN "
                     "header and input tensor), output side %u units (DNN header and each "
                     "output tensor)\n",
                     summary.sequence.c_str(), summary.mode, summary.input_units, kRegisterSizeUnit,
                     summary.output_units);
    } else {
        std::fprintf(out, "register sequence: unknown (the register records are incomplete)\n");
    }
}

void print_warnings(FILE* out, const CheckResult& check) {
    for (const Problem& warning : check.warnings) {
        // The offset is given in decimal and in hexadecimal, as in "offset 4096 (0x1000)".
        std::fprintf(out, "warning: offset %llu (0x%llX): %s\n", static_cast<ull>(warning.offset),
                     static_cast<ull>(warning.offset), warning.message.c_str());
    }
}

}  // namespace

void print_text_report(FILE* out, const std::string& path, const TsbModel& model,
                       const CheckResult& check, const TsbDigests& digests) {
    print_contents(out, path, model, check, digests);
    // The check's warnings, as --check and the JSON document give them.
    print_warnings(out, check);
}
