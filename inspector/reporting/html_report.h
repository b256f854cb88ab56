#pragma once

#include <string>

#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// tsbinfo --html: one self-contained HTML page of a file, with the figures of
// the text report: the summary and the check's verdict, the map of the
// packages (html_page.h), the tables of images, weights, network, trailer
// members and register records, and the rebuild commands.

// The rebuild commands that --extract would print, worked out by the caller
// (the extraction's layer) for a directory named DIR.
struct HtmlRebuild {
    bool given = false;          // false: the file gives none (damaged, no package)
    std::string note;            // why not, when not given
    bool network_info_needed = false;
    std::string vendrak_problem;  // why Vendrak would not rebuild it ("": it would)
    std::string vendrak;
    std::string ostrel;
};

std::string html_report(const std::string& path, const TsbModel& model, const CheckResult& check,
                        const TsbDigests& digests, const HtmlRebuild& rebuild);
