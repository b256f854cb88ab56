#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tsb_diff.h"

// The differences of tsbinfo --diff as text, one line each ("what: A -> B"),
// and as one JSON document.

std::string diff_line(const Difference& difference);

// "A: damaged: offset N (0xHEX): message" for a damaged side.
std::string damage_line(const char* side, const SideDamage& damage);

// The damage lines of the damaged sides, then one line per difference.
void print_diff_text(FILE* out, const SideDamage& damage_a, const SideDamage& damage_b,
                     const std::vector<Difference>& differences);

// {"schema", "tsbinfo_version", "a": path, "b": path, "same": bool, "damaged":
// {"a": null or {"offset", "id", "message"}, "b": ...}, "differences":
// [{"what", "a", "b", ...}]}. Every text (the paths, a text value, a key)
// has its bytes beside it under the key with "_hex" (see put_text).
nlohmann::json diff_json(const std::string& path_a, const std::string& path_b,
                         const SideDamage& damage_a, const SideDamage& damage_b,
                         const std::vector<Difference>& differences);
