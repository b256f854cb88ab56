/*
 * Turns packages, problems and plain strings into HTML text and inline SVG. For each package,
 * html_package_map gets a list of Shape values from package_shapes, flags those a problem lies in,
 * draws them with shape_svg, lays markers and headroom strips over them, and then repeats the
 * titles as a list. Shapes and marks carry plain text, and html_text is applied only where that
 * text is written into the page. The shapes are filled by reference to the pattern ids that
 * html_page_begin emits, so maps and legend need to stand in a page begun by it. The functions
 * keep no state between calls.
 */
#include "html_page.h"

#include "headroom.h"
#include "package_format.h"
#include "report_figures.h"
#include "text_escape.h"
#include "text_format.h"
#include "utf8_text.h"

namespace {

using ull = unsigned long long;

// The page's only styles. The maps scroll sideways rather than shrink below
// a readable width; print gives A4 pages with the tables whole and the
// register groups open (where the browser lets CSS open them).
constexpr char kStyle[] = R"css(:root{color-scheme:light}
body{font:14px/1.45 system-ui,sans-serif;color:#111;background:#fff;margin:0 auto;max-width:75rem;padding:1rem}
h1{font-size:1.35rem;overflow-wrap:anywhere}
h2{font-size:1.15rem;margin-top:1.6rem;border-bottom:1px solid #999}
h3{font-size:1rem;margin:1rem 0 .3rem}
table{border-collapse:collapse;margin:.4rem 0;font-size:13px}
th,td{border:1px solid #aaa;padding:2px 6px;text-align:left;vertical-align:top}
th{background:#eee}
td.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
code,pre,.hash{font-family:ui-monospace,monospace;font-size:12px}
.hash{word-break:break-all}
pre{white-space:pre-wrap;word-break:break-all;background:#f4f4f4;padding:.5rem;border:1px solid #ccc}
dl.summary{display:grid;grid-template-columns:max-content 1fr;gap:.15rem 1rem}
dl.summary dt{font-weight:bold}
dl.summary dd{margin:0;overflow-wrap:anywhere}
.verdict{display:inline-block;font-weight:bold;padding:.25rem .6rem;border:3px solid}
.verdict.sound{border-color:#1d7a1d;background:#e6f4e6}
.verdict.unsound,.verdict.different{border-color:#b00;background:#fbe9e9}
.verdict.same{border-color:#1d7a1d;background:#e6f4e6}
ul.problems li,ul.warnings li,tr.differs td{overflow-wrap:anywhere}
ul.problems li::marker{content:"\2716  "}
ul.warnings li::marker{content:"\26A0  "}
tr.differs{background:#fbe9e9}
tr.differs td:first-child::before{content:"\2260  ";font-weight:bold;color:#b00}
.scroll{overflow-x:auto}
figure.package{margin:.8rem 0}
figure.package figcaption{font-size:13px;overflow-wrap:anywhere}
figure.package.differs figcaption::before{content:"\2260  differs: ";font-weight:bold;color:#b00}
svg.package-bar{display:block;width:100%;min-width:640px;height:auto}
svg.package-bar text{font:11px system-ui,sans-serif;pointer-events:none}
ul.parts{margin:.2rem 0;padding-left:1.2rem;font-size:12px;columns:2 22rem}
ul.legend{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.3rem 1.2rem;font-size:13px}
ul.legend svg{vertical-align:middle;margin-right:.3rem}
.side{font-weight:bold}
@media (max-width:40rem){body{padding:.5rem;font-size:13px}dl.summary{grid-template-columns:1fr}dl.summary dd{margin-bottom:.3rem}ul.parts{columns:1}}
@media print{@page{size:A4;margin:12mm}body{max-width:none;padding:0;font-size:9.5pt}.scroll{overflow:visible}svg.package-bar{min-width:0}figure.package,tr{break-inside:avoid}h2{break-after:avoid}pre{white-space:pre-wrap}}
@media print{details::details-content{content-visibility:visible;display:block}}
)css";

// The fill of each kind of shape: a colour and a pattern, so that a page
// printed in grey or seen without colour still tells them apart.
constexpr char kPatterns[] =
    R"svg(<svg class="patterns" width="0" height="0" aria-hidden="true" style="position:absolute"><defs>)svg"
    R"svg(<pattern id="fill-firmware" width="8" height="8" patternUnits="userSpaceOnUse" patternTransform="rotate(45)"><rect width="8" height="8" fill="#2f6db5"/><rect width="3" height="8" fill="#a8c8f0"/></pattern>)svg"
    R"svg(<pattern id="fill-weights" width="6" height="6" patternUnits="userSpaceOnUse"><rect width="6" height="6" fill="#d9891a"/><circle cx="3" cy="3" r="1.5" fill="#fff2d6"/></pattern>)svg"
    R"svg(<pattern id="fill-record" width="4" height="4" patternUnits="userSpaceOnUse"><rect width="4" height="4" fill="#333"/></pattern>)svg"
    R"svg(<pattern id="fill-pad" width="4" height="4" patternUnits="userSpaceOnUse"><rect width="4" height="4" fill="#777"/><path d="M0 0L4 4M4 0L0 4" stroke="#ddd" stroke-width="0.8"/></pattern>)svg"
    R"svg(<pattern id="fill-free" width="10" height="10" patternUnits="userSpaceOnUse"><rect width="10" height="10" fill="#fff"/><circle cx="5" cy="5" r="0.8" fill="#999"/></pattern>)svg"
    R"svg(</defs></svg>)svg"
    "\n";

// The map's scale: a bar of kBarWidth units stands for 1 MiB. A shape
// narrower than kMinWidth units (a 32-byte record, a few pad bytes) is drawn
// that wide, so that it can be seen and pointed at; its figures stay exact.
constexpr double kBarWidth = 1000.0;
// Applied to the drawn width only, in shape_svg; a shape's start, and so its left edge, is not
// moved.
constexpr double kMinWidth = 1.0;
// The strip above the bar holds the marker triangles, which run from y 1 down to kBarTop - 1.
constexpr double kBarTop = 14.0;
// With kBarTop this puts the bar at y 14 to 44. The marker lines and the headroom strip are placed
// from the same two values.
constexpr double kBarHeight = 30.0;
// The headroom strip takes y 45 to 49, so this height leaves one unit below it. A taller bar or a
// deeper strip needs a larger value here, or the viewBox cuts it off.
constexpr double kViewHeight = 50.0;
// Room either side of a bar for a mark at its first or last byte.
constexpr double kMargin = 8.0;
// A label is written into a shape at least this wide.
constexpr double kLabelWidth = 34.0;

// Converts a byte count, or an offset within a package, to map units. The count becomes a double
// before the multiplication, so no integer division drops the fraction: half of kPackageMaxSize
// gives 500 units, and a 32-byte record about 0.031.
double scaled(uint64_t bytes) {
    return static_cast<double>(bytes) * kBarWidth / kPackageMaxSize;
}

// Every coordinate goes through here with three decimals, so 1016 is written as 1016.000. One unit
// is about 1049 bytes, which makes the last decimal about one byte.
std::string number(double value) {
    return format_text("%.3f", value);
}

// "N byte" or "N bytes".
std::string bytes_text(uint64_t count) {
    return std::to_string(count) + " byte" + plural(count);
}

// Gives decimal and hex together, so 4096 reads "4096 (0x1000)". The casts make the arguments
// match %llu whatever type uint64_t is on the platform.
std::string offset_text(uint64_t offset) {
    return format_text("%llu (0x%llX)", static_cast<ull>(offset), static_cast<ull>(offset));
}

// One rectangle of a package's bar, with the text that goes with it. package_shapes fills it by
// position in braces, so the order of the fields matters; damaged comes last because those lists
// leave it out and html_package_map sets it later. cls and fill are written into attributes
// unescaped and are not copied, so they have to be string literals or live as long.
struct Shape {
    uint64_t start = 0;  // in the package
    // The exact byte count. Widening for display happens in shape_svg and never changes this
    // value.
    uint64_t length = 0;
    const char* cls = "";
    const char* fill = "";
    std::string title;   // plain text
    std::string label;   // plain text, drawn inside when the shape is wide enough
    // Set from the MapMarks of a comparison; without marks it stays false.
    bool differs = false;
    bool damaged = false;  // a problem lies in it
};

// Draws one shape as a rect with its title as tooltip, and a label where there is room. Both texts
// are escaped here, so the caller passes them plain.
std::string shape_svg(const Shape& shape) {
    const double x = scaled(shape.start);
    double width = scaled(shape.length);
    // A 32-byte record scales to about 0.031 units and is drawn 1 unit wide. It can then cover the
    // start of the next shape, which is drawn later and so lies on top. At the very end of a full
    // bar the extra width reaches to about 1000.97, still within kMargin.
    if (width < kMinWidth) {
        width = kMinWidth;
    }
    // Each choice closes the stroke attribute's quote itself and opens further attributes, leaving
    // the last one open for the closing quote added below. A new choice has to keep that form or
    // the tag breaks. A shape that both differs and is damaged gets the outline for differs, while
    // its class and title still tell of the damage.
    const char* stroke = shape.differs ? "#b00\" stroke-width=\"2.5"
                         : shape.damaged ? "#d00\" stroke-width=\"2\" stroke-dasharray=\"4 2"
                                         : "#000\" stroke-width=\"0.4";
    std::string svg = "<rect class=\"part " + std::string(shape.cls) +
                      (shape.differs ? " differs" : "") + (shape.damaged ? " damaged" : "") +
                      "\" x=\"" + number(x) + "\" y=\"" + number(kBarTop) + "\" width=\"" +
                      number(width) + "\" height=\"" + number(kBarHeight) + "\" fill=\"url(#" +
                      shape.fill + ")\" stroke=\"" + stroke + "\"><title>" +
                      html_text(shape.damaged ? "damaged: " + shape.title : shape.title) +
                      "</title></rect>";
    // 34 units are about 35,652 bytes, so smaller blocks show their name only in the tooltip and
    // the list. The white stroke is painted before the fill, which keeps the letters readable on a
    // patterned background.
    if (!shape.label.empty() && width >= kLabelWidth) {
        svg += "<text x=\"" + number(x + 3) + "\" y=\"" + number(kBarTop + 19) +
               "\" fill=\"#000\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\">" +
               html_text(shape.label) + "</text>";
    }
    return svg;
}

// Describes one image block as plain text for the tooltip and the parts list. A chunk_index of
// zero or more means a weights chunk, shown counting from 1; a negative one means a firmware
// image, named by its target.
std::string image_title(const PackageRecord& package, const ImageRecord& image) {
    std::string what =
        image.chunk_index >= 0
            ? format_text("weights chunk %d (target 0x%02X, weights offset %llu)",
                          image.chunk_index + 1, image.fields.target_id,
                          static_cast<ull>(image.weights_offset))
            : format_text("firmware image, target 0x%02X", image.fields.target_id);
    // image.position counts from the start of the package, so the package's own offset is added to
    // give a file offset. area_size already includes the pad bytes, so the total is header plus
    // area_size; widening it to 64 bits first keeps the sum from wrapping.
    return what + " at offset " + offset_text(package.offset + image.position) + ": " +
           format_text("header %u + data %u + pad %u = %llu bytes", kImageHeaderSize,
                       image.data_length(), image.pad,
                       static_cast<ull>(kImageHeaderSize + uint64_t{image.area_size})) +
           format_text(", address 0x%08X, image_size %u, version \"", image.fields.target_addr,
                       image.fields.image_size) +
           escape_field(image.fields.version_str, kVersionFieldSize) + "\"";
}

// The shapes of one package, in the order they lie in it.
std::vector<Shape> package_shapes(const PackageRecord& package, const MapMarks* marks) {
    // The order matters twice: later shapes are painted over earlier ones, and the parts list
    // under the bar follows the same order.
    std::vector<Shape> shapes;
    shapes.push_back({0, kPackageHeaderSize, "record header", "fill-record",
                      "package header at offset " + offset_text(package.offset) + ": " +
                          bytes_text(kPackageHeaderSize),
                      "", false});
    // A package without a PackageInfo gets no shape for it, so the bar does not suggest a record
    // that was not found.
    if (package.has_info) {
        shapes.push_back({kInfoOffsetInPackage, kPackageInfoSize, "record info", "fill-record",
                          format_text("PackageInfo: %u bytes, image_count %u, packet version \"",
                                      kPackageInfoSize, package.info_fields.image_count) +
                              escape_field(package.info_fields.packet_version, kVersionFieldSize) +
                              "\"",
                          "", false});
    }
    for (const ImageRecord& image : package.images) {
        const bool chunk = image.chunk_index >= 0;
        // The weights are marked as a whole, so one flag colours all chunks, while firmware images
        // are looked up one by one by target id. Without marks nothing differs.
        const bool differs = marks != nullptr &&
                             (chunk ? marks->weights : marks->targets.count(image.fields.target_id) != 0);
        Shape block;
        block.start = image.position;
        // area_size covers data and pad bytes, so the pad is taken off and drawn as a shape of its
        // own. With an area of 100 bytes and a pad of 3, the block is the header plus 97 bytes,
        // and the pad shape starts right after it with length 3.
        block.length = kImageHeaderSize + uint64_t{image.area_size} - image.pad;
        block.cls = chunk ? "chunk" : "firmware";
        block.fill = chunk ? "fill-weights" : "fill-firmware";
        block.title = image_title(package, image);
        block.label = chunk ? format_text("W%d", image.chunk_index + 1)
                            : format_text("0x%02X", image.fields.target_id);
        block.differs = differs;
        shapes.push_back(block);
        // Skipped at zero, because shape_svg would widen an empty shape to kMinWidth and show pad
        // bytes that do not exist.
        if (image.pad > 0) {
            shapes.push_back({block.start + block.length, image.pad, "pad", "fill-pad",
                              format_text("%u pad byte%s after ", image.pad, plural(image.pad)) +
                                  (chunk ? format_text("weights chunk %d", image.chunk_index + 1)
                                         : format_text("target 0x%02X", image.fields.target_id)),
                              "", false});
        }
    }
    // The PackageEnd is placed by counting back from the package's length. The test keeps the
    // unsigned subtraction from wrapping when the length is too small to hold the record.
    if (package.length >= kPackageEndSize) {
        shapes.push_back({package.length - kPackageEndSize, kPackageEndSize, "record end",
                          "fill-record",
                          "PackageEnd at offset " +
                              offset_text(package.offset + package.length - kPackageEndSize) +
                              ": " + bytes_text(kPackageEndSize),
                          "", false});
    }
    // The free space starts where the package's length ends, and a full package gets no such
    // shape.
    const PackageFill fill = package_fill(package);
    if (fill.free > 0) {
        shapes.push_back({package.length, fill.free, "free", "fill-free",
                          "free: " + bytes_text(fill.free) + " of the package's 1 MiB", "free",
                          false});
    }
    return shapes;
}

// A mark above the bar at a byte of the package: a problem, or the first
// byte that differs from the other file.
std::string marker_svg(uint64_t at, const std::string& title, const char* cls, const char* colour) {
    // The triangle reaches 6 units to either side of the byte, which kMargin leaves room for at
    // offsets 0 and 1000 units. Its tip stops one unit above the bar, and a dashed line goes on
    // down through it. The offset is relative to the package, title is plain text, and cls and
    // colour go in unescaped.
    const double x = scaled(at);
    return "<g class=\"" + std::string(cls) + "\"><title>" + html_text(title) +
           "</title><path d=\"M" + number(x - 6) + " 1L" + number(x + 6) + " 1L" + number(x) +
           " " + number(kBarTop - 1) + "Z\" fill=\"" + colour +
           "\" stroke=\"#000\" stroke-width=\"0.6\"/><line x1=\"" + number(x) + "\" y1=\"" +
           number(kBarTop) + "\" x2=\"" + number(x) + "\" y2=\"" +
           number(kBarTop + kBarHeight) + "\" stroke=\"" + colour +
           "\" stroke-width=\"2\" stroke-dasharray=\"3 2\"/></g>";
}

// The headroom outline over a bar's free space, and its line of text.
struct HeadroomMark {
    // Empty when the package has no free space to draw under.
    std::string svg;
    // Plain text, escaped when the notes are written out.
    std::string text;
};

// Builds the strip under the free space and the sentence for the list. The text is set before the
// early return, so a full package still gets its line with the figure although there is nothing to
// draw.
HeadroomMark headroom_mark(const PackageRecord& package, const std::string& what) {
    HeadroomMark mark;
    const PackageFill fill = package_fill(package);
    mark.text = what;
    if (fill.free == 0) {
        return mark;
    }
    // The strip is inset by one unit at each side so that it stays visibly inside the free space.
    // At a width of 2 or less the inset would leave nothing, or a negative width, so the full
    // width is used.
    const double x = scaled(package.length);
    const double width = scaled(fill.free);
    mark.svg = "<rect class=\"headroom\" x=\"" + number(x + 1) + "\" y=\"" +
               number(kBarTop + kBarHeight + 1) + "\" width=\"" +
               number(width > 2 ? width - 2 : width) +
               "\" height=\"4\" fill=\"#1d7a1d\"><title>" + html_text(what) + "</title></rect>";
    return mark;
}

}  // namespace

// Apply this exactly once to a given text: a second pass would escape the ampersands of the first
// and show the references literally. The text is made valid UTF-8 first, so the loop can go byte
// by byte; the bytes of a multi-byte sequence are all 0x80 or above and pass through unchanged.
std::string html_text(const std::string& text) {
    const std::string valid = utf8_text(text);
    std::string out;
    out.reserve(valid.size() + 16);
    for (const char c : valid) {
        // char may be signed, and a byte from 0x80 up would then be negative and pass the test for
        // control characters below. As an unsigned value it is compared by its real code.
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Tabs and line breaks count as control characters too, so a line feed shows as
                // \x0A and cannot break a line in the page.
                if (byte < 0x20 || byte == 0x7F) {
                    out += format_text("\\x%02X", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string html_page_begin(const std::string& title) {
    // The policy allows inline styles because the style element and the style attribute in
    // kPatterns depend on them. A script or an outside stylesheet, font or image added to the page
    // would be blocked. The charset is declared before the title, which can hold non-ASCII text.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n"
        "<title>" +
        html_text(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
    // Pattern ids are valid for the whole page, so one copy at the top of the body serves each map
    // and the legend. The SVG that holds them has no size and is positioned absolutely, so it
    // takes no room.
    page += kPatterns;
    return page;
}

std::string html_page_end() {
    return "</body>\n</html>\n";
}

std::string html_map_legend() {
    struct Key {
        const char* fill;
        const char* word;
    };
    // Each fill has to match both a pattern id in kPatterns and a fill used in package_shapes; a
    // mismatch leaves the sample without its pattern. The words are written as they are, so they
    // must be valid HTML.
    constexpr Key kKeys[] = {
        {"fill-record", "package records (header, PackageInfo, PackageEnd)"},
        {"fill-firmware", "firmware image (hatched)"},
        {"fill-weights", "weights chunk (dotted)"},
        {"fill-pad", "pad bytes (cross-hatched)"},
        {"fill-free", "free space"},
    };
    std::string html = "<ul class=\"legend\">\n";
    for (const Key& key : kKeys) {
        html += std::string("<li><svg width=\"18\" height=\"14\" aria-hidden=\"true\"><rect "
                            "width=\"18\" height=\"14\" fill=\"url(#") +
                key.fill + ")\" stroke=\"#000\" stroke-width=\"0.6\"/></svg>" + key.word +
                "</li>\n";
    }
    // Markers and headroom strips are plain colours rather than patterns, so their samples are
    // drawn by hand. The colours repeat those used in html_package_map and headroom_mark and have
    // to change together with them.
    html +=
        "<li><svg width=\"18\" height=\"14\" aria-hidden=\"true\"><path d=\"M3 1L15 1L9 13Z\" "
        "fill=\"#d00\" stroke=\"#000\" stroke-width=\"0.6\"/></svg>problem (&#9660; red)</li>\n"
        "<li><svg width=\"18\" height=\"14\" aria-hidden=\"true\"><rect y=\"5\" width=\"18\" "
        "height=\"4\" fill=\"#1d7a1d\"/></svg>headroom (green line under the free space)</li>\n"
        "</ul>\n"
        "<p>Each bar is one package drawn to the scale of 1 MiB (1048576 bytes); a shape "
        "under 1/1000 of it (a 32-byte record, a few pad bytes) is drawn that wide. Every "
        "figure is exact in the text beside the bar and in each shape's tooltip.</p>\n";
    return html;
}

std::string html_package_map(const TsbModel& model, const CheckResult& check,
                             const MapMarks* marks) {
    // Worked out once, since it describes the whole set; the loop below only decides which bar
    // shows which part.
    const Headroom headroom = headroom_of(model, check);
    std::string html;
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        // MapMarks counts packages from 0, while the page numbers them from 1.
        const bool differs = marks != nullptr && marks->packages.count(i) != 0;
        const PackageFill fill = package_fill(package);
        html += format_text("<figure class=\"package%s\" data-package=\"%zu\">\n",
                            differs ? " differs" : "", i + 1);
        html += format_text(
            "<figcaption>package %zu at offset %llu (0x%llX): length %u of 1048576, "
            "current_num %u/total_num %u; firmware %llu, weights %llu, records %llu, free "
            "%llu bytes</figcaption>\n",
            i + 1, static_cast<ull>(package.offset), static_cast<ull>(package.offset),
            package.length, package.fields.current_num, package.fields.total_num,
            static_cast<ull>(fill.firmware), static_cast<ull>(fill.weights),
            static_cast<ull>(fill.records), static_cast<ull>(fill.free));
        // The viewBox comes out as "-8.000 0 1016.000 50.000": the bar's 1000 units plus kMargin
        // at both sides. The temporary strings behind c_str() live until the whole call has
        // finished.
        html += format_text(
            "<div class=\"scroll\"><svg class=\"package-bar\" viewBox=\"%s 0 %s %s\" "
            "role=\"img\" aria-label=\"package %zu drawn to scale\">",
            number(-kMargin).c_str(), number(kBarWidth + 2 * kMargin).c_str(),
            number(kViewHeight).c_str(), i + 1);
        // Kept in a vector that can be changed because the damage flags are filled in first. Both
        // the drawing and the list further down read them, so the two always name the same parts.
        std::vector<Shape> shapes = package_shapes(package, marks);
        for (Shape& shape : shapes) {
            for (const Problem& problem : check.problems) {
                shape.damaged = shape.damaged ||
                                (problem.offset >= package.offset + shape.start &&
                                 problem.offset < package.offset + shape.start + shape.length);
            }
        }
        // SVG paints in document order, so all shapes are written before the markers and strips
        // that have to stay visible on top of them.
        for (const Shape& shape : shapes) {
            html += shape_svg(shape);
        }
        // Lines to be shown below the parts. They are collected here because the list can start
        // only after the svg element is closed.
        std::vector<std::string> notes;
        // One past the package's last byte, as a file offset. A mark exactly at this offset is not
        // drawn on this bar.
        const uint64_t end = package.offset + package.length;
        for (const Problem& problem : check.problems) {
            if (problem.offset >= package.offset && problem.offset < end) {
                html += marker_svg(problem.offset - package.offset,
                                   "offset " + offset_text(problem.offset) + ": " + problem.message,
                                   "damage", "#d00");
            }
        }
        if (marks != nullptr) {
            // The offsets are file offsets covering the whole comparison, so each package picks
            // out its own and subtracts its start before drawing.
            for (const uint64_t at : marks->first_offsets) {
                if (at >= package.offset && at < end) {
                    html += marker_svg(at - package.offset,
                                       "first differing byte at offset " + offset_text(at),
                                       "first-difference", "#f0c000");
                    notes.push_back("first differing byte at offset " + offset_text(at));
                }
            }
        }
        // The weights headroom belongs to the set as a whole and is shown on the last package's
        // bar.
        if (headroom.given && i + 1 == model.packages.size()) {
            const HeadroomMark mark = headroom_mark(
                package,
                format_text("headroom: %llu more weights bytes fit in these %u package%s",
                            static_cast<ull>(headroom.weights), headroom.packages,
                            plural(headroom.packages)));
            html += mark.svg;
            notes.push_back(mark.text);
        }
        // The firmware headroom concerns the first package, so it is shown there, and only when it
        // could be worked out.
        if (headroom.given && headroom.firmware_given && i == 0) {
            const HeadroomMark mark = headroom_mark(
                package,
                format_text("headroom: this package takes %llu more firmware bytes (besides "
                            "each image's pad bytes)",
                            static_cast<ull>(headroom.firmware)));
            // With a single package, the weights strip above already lies in this very place, so
            // only the line of text is added. With two or more, the first and the last bar each
            // get a strip.
            if (model.packages.size() > 1) {
                html += mark.svg;
            }
            notes.push_back(mark.text);
        }
        html += "</svg></div>\n<ul class=\"parts\">\n";
        // The same titles as in the tooltips, so that the figures can be read on paper or without
        // pointing at a shape.
        for (const Shape& shape : shapes) {
            html += "<li>" + html_text(shape.damaged ? "damaged: " + shape.title : shape.title) +
                    "</li>\n";
        }
        for (const std::string& note : notes) {
            html += "<li><strong>" + html_text(note) + "</strong></li>\n";
        }
        html += "</ul>\n</figure>\n";
    }
    return html;
}

// cls is written unescaped and picks the list's style, such as "problems" or "warnings" in kStyle.
// An empty vector gives an empty list, so a caller that wants no list has to test for that first.
std::string html_problem_list(const std::vector<Problem>& problems, const char* cls) {
    std::string html = std::string("<ul class=\"") + cls + "\">\n";
    for (const Problem& problem : problems) {
        html += "<li>offset " + offset_text(problem.offset) + ": " + html_text(problem.message) +
                "</li>\n";
    }
    return html + "</ul>\n";
}
