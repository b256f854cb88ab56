#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

// Text libtsb hands out (fields, names, ids, messages) as str, by the rule
// tsbinfo --json follows: every well-formed UTF-8 sequence as it is, every
// other byte as U+FFFD (the reporting library's utf8_text, so that the two
// cannot drift apart).
pybind11::str text_of(const char* bytes, size_t length);

inline pybind11::str text_of(const std::string& text) {
    return text_of(text.data(), text.size());
}

// A fixed-size text field (a version): up to its last byte that is not NUL.
pybind11::str field_text(const char* field, size_t size);

// A name in the file system's encoding, as os.fsdecode gives it.
pybind11::str file_name_text(const std::string& name);
