#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inspect_outcome.h"

// The time a reproducible document gives itself: SOURCE_DATE_EPOCH, as
// builds that want the same bytes on every run set it, and that time as
// RFC 3339 text.

// The build time of SOURCE_DATE_EPOCH (text as the variable holds it, null
// when unset): none when unset or empty, a Usage fault when it is not a
// decimal number of seconds since 1970.
InspectOutcome source_date_epoch(const char* text, std::optional<int64_t>& build_time);

// Seconds since 1970 as RFC 3339 text in UTC: "YYYY-MM-DDTHH:MM:SSZ".
std::string rfc3339_time(int64_t seconds);
