/*
 * Builds the page as one string, from the verdict and a table of both sides through the list of
 * differences to the two package maps. The wording of differences and damage comes from the text
 * report, so page and terminal say the same. For the maps, each difference is turned into marks
 * twice, once against each model, because the same image or weights byte can lie at different file
 * offsets in A and B. Packages whose digests differ and the first differing file byte are then
 * added to both sets before the maps are drawn.
 */
#include "html_diff_report.h"

#include <algorithm>

#include "html_page.h"
#include "package_format.h"
#include "text_escape.h"
#include "text_format.h"
#include "tsb_diff_report.h"

namespace {

using ull = unsigned long long;

// The occurrence-th firmware image of target (from 1) in file order, or null.
const ImageRecord* find_image(const TsbModel& model, uint32_t target, uint32_t occurrence,
                              const PackageRecord*& in) {
    // Weights chunks have a chunk index of 0 or more and are passed over. The counter rises only
    // for a matching target, as it stands last in the condition: with targets 0x04, 0x05, 0x04,
    // occurrence 2 of 0x04 gives the third image. Occurrence 0 is taken as 1. The package is set
    // only when an image is found.
    uint32_t seen = 0;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index < 0 && image.fields.target_id == target &&
                ++seen == (occurrence == 0 ? 1 : occurrence)) {
                in = &package;
                return &image;
            }
        }
    }
    return nullptr;
}

// The file offset of a byte of an image's data, or -1 beyond it.
int64_t data_offset(const PackageRecord& package, const ImageRecord& image, uint64_t at) {
    // An offset equal to the length is already beyond the data; it arises when one side's image
    // ends where the other goes on.
    if (at >= image.data_length()) {
        return -1;
    }
    // The data starts after the image header, so the header size is added to the image's position
    // before the sum is turned into a file offset.
    return static_cast<int64_t>(
        field_file_offset(package, uint64_t{image.position} + kImageHeaderSize + at));
}

// The file offset of a byte of the weights, or -1 beyond them.
int64_t weights_offset(const TsbModel& model, uint64_t at) {
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            // Each chunk covers a half-open range of the joined weights. A chunk with offset 1000
            // and 500 bytes holds 1000 to 1499, so byte 1200 is byte 200 of that chunk's data.
            if (image.chunk_index >= 0 && at >= image.weights_offset &&
                at < image.weights_offset + image.data_length()) {
                return data_offset(package, image, at - image.weights_offset);
            }
        }
    }
    return -1;
}

// Adds to marks what difference d marks on the side of model.
void mark(const Difference& d, const TsbModel& model, MapMarks& marks) {
    // The kind of difference is told by the start of its name, so a new name beginning with image
    // or weights is marked without a change here.
    const std::string& w = d.what;
    if (w == "packet_version" && !model.packages.empty()) {
        marks.packages.insert(0);
    } else if (w.compare(0, 5, "image") == 0 && d.target >= 0) {
        marks.targets.insert(static_cast<uint32_t>(d.target));
        const PackageRecord* package = nullptr;
        const ImageRecord* image =
            find_image(model, static_cast<uint32_t>(d.target), d.occurrence, package);
        // The image may be missing on this side, or may end before the offset; then the target
        // stays marked but no first byte is added.
        if (w == "image.first_difference" && image != nullptr && d.offset >= 0) {
            const int64_t at = data_offset(*package, *image, static_cast<uint64_t>(d.offset));
            if (at >= 0) {
                marks.first_offsets.insert(static_cast<uint64_t>(at));
            }
        }
    } else if (w.compare(0, 7, "weights") == 0) {
        marks.weights = true;
        if (w == "weights.first_difference" && d.offset >= 0) {
            const int64_t at = weights_offset(model, static_cast<uint64_t>(d.offset));
            if (at >= 0) {
                marks.first_offsets.insert(static_cast<uint64_t>(at));
            }
        }
    }
}

std::string side_summary(const char* name, const HtmlDiffSide& side) {
    std::string html = std::string("<tr class=\"side-row\"><td class=\"side\">") + name +
                       "</td><td><code>" + html_text(escape_text(side.path)) + "</code></td>" +
                       format_text("<td class=\"n\">%llu</td><td class=\"n\">%zu</td>",
                                   static_cast<ull>(side.model.file_size),
                                   side.model.packages.size()) +
                       "<td><span class=\"hash\">" + side.digests.file + "</span></td><td>";
    // Damage takes the place of the verdict, so a damaged side is never shown as sound here.
    if (side.damage.damaged) {
        html += "&#10006; " + html_text(damage_line(name, side.damage));
    } else {
        html += side.check.sound() ? "&#10004; sound" : "unsound";
    }
    return html + "</td></tr>\n";
}

}  // namespace

std::string html_diff_report(const HtmlDiffSide& a, const HtmlDiffSide& b,
                             const std::vector<Difference>& differences, int64_t first_offset) {
    const std::string shown_a = escape_text(a.path);
    const std::string shown_b = escape_text(b.path);
    std::string html = html_page_begin("tsbinfo --diff: " + shown_a + " and " + shown_b);
    html += "<header><h1>tsbinfo --diff: <code>" + html_text(shown_a) + "</code> and <code>" +
            html_text(shown_b) + "</code></h1></header>\n<main>\n";
    if (differences.empty()) {
        html += "<p class=\"verdict same\">&#10004; same: no difference</p>\n";
    } else {
        html += format_text("<p class=\"verdict different\">&#10006; different: %zu "
                            "difference%s</p>\n",
                            differences.size(), differences.size() == 1 ? "" : "s");
    }
    html += "<div class=\"scroll\"><table class=\"sides\">\n<tr><th>side</th><th>file</th>"
            "<th>bytes</th><th>packages</th><th>SHA-256</th><th>check</th></tr>\n" +
            side_summary("A", a) + side_summary("B", b) + "</table></div>\n";
    // A negative offset is the sign for files with equal bytes. This line depends on it alone and
    // not on the list of differences.
    if (first_offset < 0) {
        html += "<p class=\"first-difference\">The files are the same byte for byte.</p>\n";
    } else {
        html += format_text("<p class=\"first-difference\">First differing byte: offset %lld "
                            "(0x%llX).</p>\n",
                            static_cast<long long>(first_offset),
                            static_cast<ull>(first_offset));
    }

    html += "<h2>Differences</h2>\n";
    if (differences.empty()) {
        html += "<p>none</p>\n";
    } else {
        html += "<div class=\"scroll\"><table class=\"differences\">\n<tr><th>difference</th>"
                "</tr>\n";
        for (const Difference& d : differences) {
            // The line is escaped for HTML here because diff_line writes plain text, with quotes
            // and arrows.
            html += "<tr class=\"difference-row differs\"><td>" + html_text(diff_line(d)) +
                    "</td></tr>\n";
        }
        html += "</table></div>\n";
    }

    MapMarks marks_a;
    MapMarks marks_b;
    // Both sides get every difference, even one that exists in only one file; the lookups in mark
    // leave out the byte positions a side lacks.
    for (const Difference& d : differences) {
        mark(d, a.model, marks_a);
        mark(d, b.model, marks_b);
    }
    // A package differs when its bytes do, or when only one side has it.
    const size_t packages = std::max(a.model.packages.size(), b.model.packages.size());
    // Packages are paired by their index. With three packages in A and two in B, index 2 is marked
    // in both sets. An empty digest counts as different, since two empty strings would otherwise
    // compare equal without saying anything about the bytes.
    for (size_t i = 0; i < packages; ++i) {
        const bool both = i < a.digests.packages.size() && i < b.digests.packages.size();
        if (!both || a.digests.packages[i] != b.digests.packages[i] ||
            a.digests.packages[i].empty()) {
            marks_a.packages.insert(i);
            marks_b.packages.insert(i);
        }
    }
    // This is an offset in the file already, unlike those of the differences, so it goes into both
    // sets unchanged.
    if (first_offset >= 0) {
        marks_a.first_offsets.insert(static_cast<uint64_t>(first_offset));
        marks_b.first_offsets.insert(static_cast<uint64_t>(first_offset));
    }
    html += "<h2>Maps</h2>\n" + html_map_legend() +
            "<p>Both files on one scale, A above B; what differs is outlined in red and marked "
            "&#8800;, the first differing bytes with a yellow &#9660;.</p>\n";
    // Each map gets its own side's marks; swapping them would point at the other file's offsets.
    html += "<section class=\"side-map\" data-side=\"A\"><h3>A: <code>" + html_text(shown_a) +
            "</code></h3>\n" + html_package_map(a.model, a.check, &marks_a) + "</section>\n";
    html += "<section class=\"side-map\" data-side=\"B\"><h3>B: <code>" + html_text(shown_b) +
            "</code></h3>\n" + html_package_map(b.model, b.check, &marks_b) + "</section>\n";
    html += "</main>\n";
    return html + html_page_end();
}
