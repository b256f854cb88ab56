/*
 * Builds the full report page for one file as a single string. html_report opens the page, appends
 * one section after another from the parsed model, the check result, the digests and the rebuild
 * commands, and closes it. The small helpers at the top wrap finished HTML into cells and rows
 * without escaping it, so text that comes from the file has to pass through html_text before it
 * reaches them. The digest lists run parallel to the model's packages, images and members and are
 * matched by index; a digest that is not there shows as not given.
 */
#include "html_report.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpio_walker.h"
#include "headroom.h"
#include "html_page.h"
#include "package_format.h"
#include "register_view.h"
#include "report_figures.h"
#include "tensor_text.h"
#include "text_escape.h"
#include "text_format.h"

namespace {

using ull = unsigned long long;

// text is taken as finished HTML, so the caller escapes it. The numeric class aligns to the right
// and keeps the value on one line.
std::string cell(const std::string& text, bool numeric = false) {
    return std::string(numeric ? "<td class=\"n\">" : "<td>") + text + "</td>";
}

std::string num(uint64_t value) {
    return cell(std::to_string(value), true);
}

// Padded to eight digits, so addresses and values line up: 0x1F is shown as 0x0000001F.
std::string hex8(uint32_t value) {
    return cell(format_text("0x%08X", value), true);
}

// The hex string goes in unescaped and is expected to hold hex digits only. An empty one stands
// for a digest that was not supplied, which the page says outright rather than leaving a blank
// cell.
std::string digest_cell(const std::string& hex) {
    return hex.empty() ? cell("(not given)") : cell("<span class=\"hash\">" + hex + "</span>");
}

// A version field as the text report quotes it, escaped for the page.
std::string version_cell(const uint8_t* field) {
    // escape_field works on the raw bytes of the field and has to come first; html_text then makes
    // its result fit for the page. The quotes around it show where the version starts and ends.
    return cell("<code>\"" + html_text(escape_field(field, kVersionFieldSize)) + "\"</code>");
}

// A list that is shorter than the model's, or empty, gives an empty string here instead of a read
// past its end, and digest_cell turns that into "(not given)".
std::string digest_of(const std::vector<std::string>& digests, size_t index) {
    return index < digests.size() ? digests[index] : "";
}

// html is inserted as it stands, so values may contain markup, and text from the file must already
// be escaped.
std::string summary_row(const char* term, const std::string& html) {
    return std::string("<dt>") + term + "</dt><dd>" + html + "</dd>\n";
}

// text is HTML already. Without a digest it comes back unchanged, so the summary has no empty
// "sha256" behind it.
std::string with_digest(const std::string& text, const std::string& hex) {
    return hex.empty() ? text : text + ", sha256 <span class=\"hash\">" + hex + "</span>";
}

// Completes a sentence that ends in "one more and". If the set is not refused, the next byte makes
// the weights spill over: with 3 packages the text names package 4.
std::string edge_text(HeadroomEdge edge, uint32_t packages) {
    if (edge == HeadroomEdge::Refused) {
        return "Vendrak refuses the set";
    }
    return "the weights need package " + std::to_string(packages + 1);
}

// One sentence about the weights, used both in the summary list and above the weights table so
// that the two agree. The result is HTML.
std::string weights_summary(const TsbModel& model, const CheckResult& check,
                            const TsbDigests& digests) {
    const WeightsFigures weights = weights_figures(model);
    if (weights.first == nullptr) {
        // The ids are C strings, so they are compared by content; comparing the pointers could
        // miss an equal id stored elsewhere.
        const bool warned =
            std::any_of(check.warnings.begin(), check.warnings.end(), [](const Problem& warning) {
                return std::strcmp(warning.id, kNoWeightsWarningId) == 0;
            });
        // The check's own warning comes before the general answers, because it says more than a
        // bare "none".
        if (warned) {
            return "none &mdash; " + html_text(kNoWeightsWarning);
        }
        // When reading stopped early, weights may lie in the part that was not read, so the text
        // claims only what was seen.
        return model.packages_complete ? "none" : "none in the packages that could be read";
    }
    // Address and version are those of the first chunk and stand for the whole set; weights_table
    // lists them for each chunk.
    return with_digest(
        format_text("%llu bytes in %u chunk%s at 0x%08X, version ",
                    static_cast<ull>(weights.bytes), weights.chunks, plural(weights.chunks),
                    weights.first->fields.target_addr) +
            "<code>\"" +
            html_text(escape_field(weights.first->fields.version_str, kVersionFieldSize)) +
            "\"</code>",
        digests.weights);
}

// Weights and firmware headroom can be unknown separately. Without the first, only the reason is
// shown; without the second, the weights figures stay and the firmware line gives its own reason.
std::string headroom_summary(const Headroom& headroom) {
    if (!headroom.given) {
        return "unknown (" + html_text(headroom.note) + ")";
    }
    std::string html = format_text(
        "%llu more weights bytes fit in these %u package%s; one more and ",
        static_cast<ull>(headroom.weights), headroom.packages, plural(headroom.packages));
    html += edge_text(headroom.weights_edge, headroom.packages) + "<br>\n";
    // This figure counts on past the present packages, up to the limit of seven, while the one
    // above it stays within the packages the file already has.
    html += format_text("%llu more weights bytes fit before the seventh package is full<br>\n",
                        static_cast<ull>(headroom.weights_to_limit));
    if (!headroom.firmware_given) {
        return html + "firmware: unknown (" + html_text(headroom.firmware_note) + ")";
    }
    return html +
           format_text("the first package takes %llu more firmware bytes (besides each image's "
                       "pad bytes); one more and ",
                       static_cast<ull>(headroom.firmware)) +
           edge_text(headroom.firmware_edge, headroom.packages);
}

// Builds the term and value rows. Rows that would mean nothing for this file are left out, such as
// the trailer of a plain package file or the packet version when the first package has no
// PackageInfo.
std::string summary(const std::string& path, const TsbModel& model, const CheckResult& check,
                    const TsbDigests& digests) {
    std::string html = "<h2>Summary</h2>\n<dl class=\"summary\">\n";
    // Two steps: escape_text deals with the path as text, and html_text then makes it fit for the
    // page.
    html += summary_row("file", "<code>" + html_text(escape_text(path)) + "</code>");
    html += summary_row("kind", model.plain ? "plain package file (.lvq): no trailer" : ".tsb");
    html += summary_row(
        "size", with_digest(format_text("%llu bytes", static_cast<ull>(model.file_size)),
                            digests.file));
    html += summary_row(
        "packages",
        with_digest(format_text("%zu package%s, %llu bytes in all", model.packages.size(),
                                plural(model.packages.size()),
                                static_cast<ull>(model.packages_end)),
                    digests.package_set));
    // A plain file has no trailer by its kind, so it gets no row. A .tsb that lacks one gets the
    // row with "none", since there the absence tells something.
    if (!model.plain) {
        std::string trailer = format_text("%llu bytes", static_cast<ull>(trailer_length(model)));
        // Bytes behind the end-of-archive record are mentioned only if there are some; when that
        // record was not found the count is 0 and the trailer length runs to the end of the file.
        if (bytes_after_trailer(model) > 0) {
            trailer += format_text("; %llu byte%s after it",
                                   static_cast<ull>(bytes_after_trailer(model)),
                                   plural(bytes_after_trailer(model)));
        }
        html += summary_row("trailer", model.trailer.present ? trailer : "none");
    }
    // The test for an empty list has to come first, as a file whose first package could not be
    // read has no packages[0].
    if (!model.packages.empty() && model.packages[0].has_info) {
        const PackageRecord& first = model.packages[0];
        html += summary_row(
            "packet version",
            "<code>\"" +
                html_text(escape_field(first.info_fields.packet_version, kVersionFieldSize)) +
                "\"</code>" + format_text(", image_count %u", first.info_fields.image_count));
    }
    html += summary_row("weights", weights_summary(model, check, digests));
    html += summary_row("headroom", headroom_summary(headroom_of(model, check)));
    return html + "</dl>\n";
}

// States the result in words and a sign as well as in colour, then lists problems and warnings.
std::string verdict(const TsbModel& model, const CheckResult& check) {
    std::string html = "<h2>Check</h2>\n";
    if (check.sound()) {
        html += "<p class=\"verdict sound\">&#10004; sound";
    } else {
        html += format_text("<p class=\"verdict unsound\">&#10006; %zu problem%s",
                            check.problems.size(), plural(check.problems.size()));
    }
    // Both branches above leave the paragraph open so that this note can follow on the same line;
    // it is closed here in either case.
    html += model.plain ? " (plain package file (.lvq): no trailer)</p>\n" : "</p>\n";
    if (!check.problems.empty()) {
        html += "<h3>Problems</h3>\n" + html_problem_list(check.problems, "problems");
    }
    // Tested apart from the verdict, so warnings are listed whatever the verdict says.
    if (!check.warnings.empty()) {
        html += "<h3>Warnings</h3>\n" + html_problem_list(check.warnings, "warnings");
    }
    return html;
}

// Lists the firmware images only; weights_table walks the same packages and takes the rest, so
// each image ends up in exactly one of the two tables.
std::string images_table(const TsbModel& model, const TsbDigests& digests) {
    std::string html =
        "<h2>Firmware images</h2>\n<div class=\"scroll\"><table class=\"images\">\n"
        "<tr><th>package</th><th>offset</th><th>target</th><th>address</th><th>image_size</th>"
        "<th>data</th><th>pad</th><th>version</th><th>SHA-256</th></tr>\n";
    for (size_t p = 0; p < model.packages.size(); ++p) {
        const PackageRecord& package = model.packages[p];
        // i counts every image of the package, weights chunks included, because digests.images[p]
        // is indexed in that way. Counting only the rows shown would pair images with the wrong
        // digests.
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            if (image.chunk_index >= 0) {
                continue;
            }
            // The offset is a file offset, the package's start plus the position within it. The
            // digests are tested for this package here and for the image in digest_of, so missing
            // ones do not cause a read out of range.
            html += "<tr class=\"image-row\">" + num(p + 1) + num(package.offset + image.position) +
                    cell(format_text("0x%02X", image.fields.target_id)) +
                    hex8(image.fields.target_addr) + num(image.fields.image_size) +
                    num(image.data_length()) + num(image.pad) +
                    version_cell(image.fields.version_str) +
                    digest_cell(p < digests.images.size() ? digest_of(digests.images[p], i) : "") +
                    "</tr>\n";
        }
    }
    return html + "</table></div>\n";
}

std::string weights_table(const TsbModel& model, const CheckResult& check,
                          const TsbDigests& digests) {
    std::string html = "<h2>Weights</h2>\n<p>" + weights_summary(model, check, digests) + "</p>\n";
    // Without a chunk the sentence above says it all, and a table with only a heading row is
    // avoided.
    if (weights_figures(model).first == nullptr) {
        return html;
    }
    html +=
        "<div class=\"scroll\"><table class=\"chunks\">\n<tr><th>chunk</th><th>package</th>"
        "<th>offset</th><th>weights offset</th><th>data</th><th>pad</th><th>address</th>"
        "<th>version</th><th>SHA-256</th></tr>\n";
    for (size_t p = 0; p < model.packages.size(); ++p) {
        const PackageRecord& package = model.packages[p];
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            if (image.chunk_index < 0) {
                continue;
            }
            // Negative indexes were skipped just above, so the cast to unsigned cannot wrap. Index
            // 0 is shown as chunk 1, as in the map's labels.
            html += "<tr class=\"chunk-row\">" + num(static_cast<uint64_t>(image.chunk_index) + 1) +
                    num(p + 1) + num(package.offset + image.position) + num(image.weights_offset) +
                    num(image.data_length()) + num(image.pad) + hex8(image.fields.target_addr) +
                    version_cell(image.fields.version_str) +
                    digest_cell(p < digests.images.size() ? digest_of(digests.images[p], i) : "") +
                    "</tr>\n";
        }
    }
    return html + "</table></div>\n";
}

// Shows the network description that the check loaded from the trailer: one input row per network,
// followed by a row for each output.
std::string network_table(const NetworkDescription& network) {
    std::string html = "<h2>Network</h2>\n";
    if (!network.loaded) {
        return html +
               "<p>unknown (the trailer holds no network_info.txt that the loader takes)</p>\n";
    }
    const std::string id = network.network_id.empty() ? "(none)" : network.network_id;
    const std::string ap = network.ap_param_size.empty() ? "(none)" : network.ap_param_size;
    // The header size is taken from the first network, and is 0 when the list is empty, which also
    // avoids reading networks[0] then.
    const uint16_t header = network.networks.empty() ? 0 : network.networks[0].dnn_header_size;
    html += "<p>networkID <code>" + html_text(escape_text(id)) + "</code>, apParamSize <code>" +
            html_text(escape_text(ap)) + "</code>" +
            format_text(" (DNN header of %u bytes), %zu network%s</p>\n", header,
                        network.networks.size(), plural(network.networks.size()));
    html += "<div class=\"scroll\"><table class=\"tensors\">\n"
            "<tr><th>network</th><th>tensor</th><th>shape and size</th></tr>\n";
    // Networks are numbered from 0, but their outputs from 1, so the first rows read network 0,
    // input, and network 0, output 1.
    for (size_t k = 0; k < network.networks.size(); ++k) {
        const NetworkView& view = network.networks[k];
        html += "<tr class=\"tensor-row\">" + num(k) + cell("input") +
                cell(html_text(input_tensor_text(view))) + "</tr>\n";
        for (size_t i = 0; i < view.outputs.size(); ++i) {
            html += "<tr class=\"tensor-row\">" + num(k) + cell(format_text("output %zu", i + 1)) +
                    cell(html_text(output_tensor_text(view.outputs[i]))) + "</tr>\n";
        }
    }
    return html + "</table></div>\n";
}

// Lists the archive's members in the order they were read, which is also the order of
// digests.members.
std::string members_table(const TsbModel& model, const TsbDigests& digests) {
    const TrailerRecord& trailer = model.trailer;
    std::string html = "<h2>Trailer</h2>\n";
    if (!trailer.present) {
        return html + "<p>none</p>\n";
    }
    html += format_text("<p>at offset %llu: %llu bytes, %zu member%s</p>\n",
                        static_cast<ull>(trailer.offset), static_cast<ull>(trailer_length(model)),
                        trailer.members.size(), plural(trailer.members.size()));
    html += "<div class=\"scroll\"><table class=\"members\">\n<tr><th>member</th><th>offset</th>"
            "<th>size</th><th>mode</th><th>SHA-256</th></tr>\n";
    for (size_t i = 0; i < trailer.members.size(); ++i) {
        const CpioMember& member = trailer.members[i];
        // Size and mode come from the member's header fields. The mode is printed in octal, as is
        // usual for file permissions, so 33188 reads 0100644.
        html += "<tr class=\"member-row\">" +
                cell("<code>\"" + html_text(escape_text(member.name)) + "\"</code>") +
                num(member.header_offset) + num(member.fields[kNewcFilesize]) +
                cell(format_text("0%o", member.fields[kNewcMode]), true) +
                digest_cell(digest_of(digests.members, i)) + "</tr>\n";
    }
    return html + "</table></div>\n";
}

// Shows the register records grouped, with a summary line of the sequence they form. The views are
// built once, and the summary, the groups and the rows all come from them.
std::string registers_table(const TsbModel& model) {
    const std::vector<RegisterView> registers = view_registers(model.trailer.registers);
    std::string html = format_text("<h2>Registers</h2>\n<p>%zu record%s", registers.size(),
                                   plural(registers.size()));
    const NetworkSummary sequence = summarise_network(registers);
    // The sequence is reported only when it could be worked out in full. An empty list is no
    // incomplete one, so it just says that there are 0 records.
    if (sequence.known) {
        html += format_text(
            "; register sequence: %s (mode %u); input side %u units of %u bytes (DNN header and "
            "input tensor), output side %u units (DNN header and each output tensor)",
            sequence.sequence.c_str(), sequence.mode, sequence.input_units, kRegisterSizeUnit,
            sequence.output_units);
    } else if (!registers.empty()) {
        html += "; register sequence: unknown (the register records are incomplete)";
    }
    html += "</p>\n";
    // One <details> per group, in the order the groups first appear.
    std::vector<std::string> groups;
    // A linear search keeps the groups in order of first appearance, which a sorted set would
    // lose. Records of one group need not lie next to each other.
    for (const RegisterView& view : registers) {
        if (std::find(groups.begin(), groups.end(), view.group) == groups.end()) {
            groups.push_back(view.group);
        }
    }
    for (const std::string& group : groups) {
        const auto count = std::count_if(registers.begin(), registers.end(),
                                         [&](const RegisterView& v) { return v.group == group; });
        // The element starts closed, which keeps a long list short on screen; the print styles in
        // kStyle open it on paper.
        html += "<details class=\"register-group\"><summary>" + html_text(group) +
                format_text(" (%ld record%s)", static_cast<long>(count),
                            plural(static_cast<uint64_t>(count))) +
                "</summary>\n<table class=\"registers\">\n<tr><th>#</th><th>address</th>"
                "<th>width</th><th>value</th></tr>\n";
        for (const RegisterView& view : registers) {
            if (view.group == group) {
                // The number shown is the record's own index, not a count within the group, so
                // gaps show where records of other groups lie between.
                html += "<tr class=\"register-row\">" + num(view.index) +
                        cell(format_text("0x%04X", view.addr), true) + num(view.width) +
                        hex8(view.value) + "</tr>\n";
            }
        }
        html += "</table></details>\n";
    }
    return html;
}

// Gives the commands that rebuild the file, or the reason why there are none. The commands and
// notes are plain text and are escaped here.
std::string rebuild_section(const HtmlRebuild& rebuild) {
    std::string html = "<h2>Rebuild</h2>\n";
    if (!rebuild.given) {
        return html + "<p>" + html_text(rebuild.note) + "</p>\n";
    }
    html += "<p>After <code>tsbinfo --extract DIR FILE</code>:</p>\n";
    if (rebuild.network_info_needed) {
        html +=
            "<p>the file carries no network_info.txt: set NETWORK_INFO to the absolute path of "
            "the one to build with; the commands refuse to run without it</p>\n";
    }
    // An empty vendrak_problem means that the first command can be offered. Either branch ends
    // with the lead-in for the command from the package file, which is shown in both cases.
    if (rebuild.vendrak_problem.empty()) {
        html += "<p>rebuild with:</p>\n<pre class=\"command\">" + html_text(rebuild.vendrak) +
                "</pre>\n<p>or from the package file with:</p>\n";
    } else {
        html += "<p>Vendrak would not rebuild this file: " +
                html_text(escape_controls(rebuild.vendrak_problem)) +
                "</p>\n<p>rebuild from the package file with:</p>\n";
    }
    return html + "<pre class=\"command\">" + html_text(rebuild.ostrel) + "</pre>\n";
}

}  // namespace

// The order of the calls is the order of the page: verdict first, then summary and map, then the
// detailed tables and the rebuild commands.
std::string html_report(const std::string& path, const TsbModel& model, const CheckResult& check,
                        const TsbDigests& digests, const HtmlRebuild& rebuild) {
    // Not yet escaped for HTML: html_page_begin does that itself for the title, so only the
    // heading needs html_text here.
    const std::string shown = escape_text(path);
    std::string html = html_page_begin("tsbinfo: " + shown);
    html += "<header><h1>tsbinfo: <code>" + html_text(shown) + "</code></h1></header>\n<main>\n";
    html += verdict(model, check);
    html += summary(path, model, check, digests);
    // The null marks mean that there is no other file to compare with, so nothing is drawn as
    // differing.
    html += "<h2>Map</h2>\n" + html_map_legend() + html_package_map(model, check, nullptr);
    // The packages read so far are numbered from 1, so the one that failed is the next: after 2
    // packages the text names package 3. The sections below still show what was read.
    if (!model.packages_complete) {
        html += format_text("<p class=\"unread\">&#10006; package %zu and what follows cannot be "
                            "read (see the problems)</p>\n",
                            model.packages.size() + 1);
    }
    html += images_table(model, digests);
    html += weights_table(model, check, digests);
    html += network_table(check.registers.network);
    html += members_table(model, digests);
    html += registers_table(model);
    html += rebuild_section(rebuild);
    html += "</main>\n";
    return html + html_page_end();
}
