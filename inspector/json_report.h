#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// The report as one JSON document with stable keys (see the tsbinfo manual).
// The check's verdict and findings are the keys "sound", "problems" and
// "warnings"; digests are 64 lower-case hex digits, or null where none can be
// given. Target ids stay numbers.
nlohmann::json json_report(const std::string& path, const TsbModel& model, const CheckResult& check,
                           const TsbDigests& digests);

// The document as text, one line, invalid bytes replaced rather than thrown on.
std::string json_text(const nlohmann::json& document);
