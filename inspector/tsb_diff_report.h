#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tsb_diff.h"

// The differences of tsbinfo --diff as text, one line each ("what: A -> B"),
// and as one JSON document.

std::string diff_line(const Difference& difference);

void print_diff_text(FILE* out, const std::vector<Difference>& differences);

// {"a": path, "b": path, "same": bool, "differences": [{"what", "a", "b", ...}]}
nlohmann::json diff_json(const std::string& path_a, const std::string& path_b,
                         const std::vector<Difference>& differences);
