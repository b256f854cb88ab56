#pragma once

#include <pybind11/pybind11.h>

#include <string>

// Text libtsb hands out (ids, messages) as str; a byte that is not UTF-8
// becomes U+FFFD rather than an error.
inline pybind11::str text_of(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (decoded == nullptr) {
        throw pybind11::error_already_set();
    }
    return pybind11::reinterpret_steal<pybind11::str>(decoded);
}
