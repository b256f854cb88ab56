#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "inspect_outcome.h"

// The one reading of a JSON document that tsbinfo is handed (a provenance
// statement, a signed envelope, an envelope's payload): strict, so that
// every reader of the same bytes sees the same values. Refused, each with its
// own one-line reason as a Content fault: a leading byte order mark, a NUL
// byte anywhere (a string holds one only as the escape \u0000), bytes that
// are not UTF-8, a \u escape that is a lone UTF-16 surrogate, a syntax
// error, any byte but white space after the value, a key twice in one object,
// a number no 64-bit integer or finite double can hold, nesting deeper than
// any document of ours needs, and a value that is not an object. Text from
// the document in a reason is escaped (escape_text).
InspectOutcome read_strict_json(const std::string& text, nlohmann::json& document);
