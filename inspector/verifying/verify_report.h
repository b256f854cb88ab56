#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tsb_verify.h"

// The answer of tsbinfo --verify as one JSON document:
// {"schema", "tsbinfo_version", "file": FILE, "made_by_command": bool,
// "damaged": {"a", "b"} and "differences": [...] as --diff --json gives them
// (the file is a), and "command": {"words": [...], "program", "exit_status",
// "verdict" (null when it succeeded), "stdout", "stderr"}}. Every text has
// its bytes beside it under the key with "_hex" ("words_hex" one per word).
nlohmann::json verify_json(const std::string& path, const std::vector<std::string>& command,
                           const VerifyResult& result);
