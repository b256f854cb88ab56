/*
 * Turns the text of an environment variable into a checked count of seconds, and such a count into
 * UTC text. The parser takes decimal digits alone, so a sign, a blank or a fraction is a fault,
 * and build_time stays empty unless the whole text was accepted.
 */
#include "source_date_epoch.h"

#include <ctime>

#include "utf8_text.h"

InspectOutcome source_date_epoch(const char* text, std::optional<int64_t>& build_time) {
    build_time.reset();
    if (text == nullptr || *text == '\0') {
        return outcome_ok();
    }
    int64_t seconds = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // Up to the year 9999, which RFC 3339 can write.
        if (*c < '0' || *c > '9' || seconds > 253402300799 / 10) {
            return usage_fault(std::string("SOURCE_DATE_EPOCH is not a number of seconds "
                                           "since 1970 up to the year 9999: '") +
                               utf8_text(text) + "'");
        }
        // Before another digit is added seconds is at most 25340230079, and ten times that plus 9
        // is 253402300799, so int64_t cannot overflow.
        seconds = seconds * 10 + (*c - '0');
    }
    if (seconds > 253402300799) {
        return usage_fault("SOURCE_DATE_EPOCH lies after the year 9999");
    }
    build_time = seconds;
    return outcome_ok();
}

// The result is an empty string when gmtime_r cannot convert the time.
std::string rfc3339_time(int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts {};
    char text[64] = "";
    if (::gmtime_r(&time, &parts) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}
