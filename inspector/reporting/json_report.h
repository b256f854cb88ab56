#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// Version of the document's layout, its key "schema": raised when a key
// changes its meaning or type or goes away.
inline constexpr int kJsonSchema = 1;

// The report as one JSON document with stable keys (see the tsbinfo manual).
// The check's verdict and findings are the keys "sound", "problems" and
// "warnings"; digests are 64 lower-case hex digits, or null where none can be
// given. Target ids stay numbers. Text fields of the file hold its bytes as
// UTF-8 text (each byte that is not valid UTF-8 as U+FFFD), with all of the
// field's bytes in hexadecimal beside them (the key with "_hex").
nlohmann::json json_report(const std::string& path, const TsbModel& model, const CheckResult& check,
                           const TsbDigests& digests);

// A text field: its bytes as text under key (each byte that is not valid
// UTF-8 as U+FFFD) and all of them in hexadecimal under key + "_hex", so that
// nothing is lost. Every JSON document of tsbinfo puts its texts so.
void put_text(nlohmann::json& object, const std::string& key, const std::string& bytes);

// The document as text, one line, invalid bytes replaced rather than thrown on.
std::string json_text(const nlohmann::json& document);
