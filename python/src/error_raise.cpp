#include "error_raise.h"

#include "tsb.h"

namespace py = pybind11;

Failure failure_of(int code, const char* message) {
    Failure failure;
    failure.code = code;
    failure.message = message != nullptr && *message != '\0' ? message : tsb_strerror(code);
    return failure;
}

void raise_failure(const Failure& failure, py::object messages) {
    // The message may hold bytes of a path that are not UTF-8.
    py::object text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        failure.message.data(), static_cast<Py_ssize_t>(failure.message.size()), "replace"));
    if (!text) {
        throw py::error_already_set();
    }
    py::object error =
        py::module_::import("tsb._errors").attr("error_from")(failure.code, text, messages);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
