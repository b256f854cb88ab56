#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "tsb_check.h"
#include "tsb_model.h"

// The pieces the HTML pages of tsbinfo --html are made of: escaped text, the
// page's head (a Content-Security-Policy that forbids scripts and every load
// from outside, inline CSS, the fill patterns) and the map of a file's
// packages drawn to scale in inline SVG. The pages need no script and fetch
// nothing; the same input gives the same bytes.

// Any text for an HTML page, the file's bytes among them (versions, member
// names, network_info.txt values, file names, messages): made valid UTF-8
// (a byte outside a sequence as U+FFFD), control characters as \xNN, and
// & < > " ' as character references, so that it shows literally in element
// content and in a quoted attribute alike.
std::string html_text(const std::string& text);

// "<!DOCTYPE html>" up to the opening <body> and the fill patterns the maps
// use; title is plain text (html_text is applied here).
std::string html_page_begin(const std::string& title);

// The closing tags of the page.
std::string html_page_end();

// The key to the map's shapes: colour, pattern and word for each.
std::string html_map_legend();

// What the map of the comparison marks as different on one side.
struct MapMarks {
    std::set<size_t> packages;          // by index in the model
    std::set<uint32_t> targets;         // firmware images, by target id
    bool weights = false;               // every weights chunk
    std::set<uint64_t> first_offsets;   // first differing bytes, as file offsets
};

// The map of a file: one bar per package, drawn to the scale of 1 MiB, with
// its package header, PackageInfo, each image block (header, data, pad
// bytes), the PackageEnd and the free space, each with its exact figures in
// its <title> and in the text beside it; the check's problems marked where
// they lie; where headroom is given, the bytes that still fit, on the bar
// they fit into. marks (null: none) draws what differs from another file.
std::string html_package_map(const TsbModel& model, const CheckResult& check,
                             const MapMarks* marks);

// "offset N (0xHEX): message" items of a list of problems (class cls).
std::string html_problem_list(const std::vector<Problem>& problems, const char* cls);
