#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tsb_check.h"
#include "tsb_diff.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// tsbinfo --html --diff: one HTML page of two compared files: the verdict of
// --diff, its differences, the first byte where the files differ, and the
// two maps one above the other on one scale with what differs marked.

// One compared file as the page shows it.
struct HtmlDiffSide {
    std::string path;
    TsbModel model;
    CheckResult check;
    TsbDigests digests;
    SideDamage damage;
};

// first_offset: the first byte where the files differ (-1: none).
std::string html_diff_report(const HtmlDiffSide& a, const HtmlDiffSide& b,
                             const std::vector<Difference>& differences, int64_t first_offset);
