/*
 * Turns bytes from libtsb or the file system into Python strings; a failed decoding is thrown as
 * the Python exception it set.
 */
#include "text.h"

#include <cstdint>

#include "utf8_text.h"

namespace py = pybind11;

// utf8_text() goes first, so that the strict decoding gets its output and not the raw bytes.
py::str text_of(const char* bytes, size_t length) {
    const std::string text = utf8_text(reinterpret_cast<const uint8_t*>(bytes), length);
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(decoded);
}

py::str field_text(const char* field, size_t size) {
    // Cuts NULs at the end alone: "a", NUL, "b", NUL keeps 3 bytes, and a field of NULs gives an
    // empty string.
    while (size > 0 && field[size - 1] == '\0') {
        --size;
    }
    return text_of(field, size);
}

py::str file_name_text(const std::string& name) {
    PyObject* decoded =
        PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(decoded);
}
