#pragma once

#include <cstdio>
#include <string>

// printf-style formatting into a std::string, for report and problem lines;
// a line longer than 511 characters is cut.
template <typename... Args>
std::string format_text(const char* fmt, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}
