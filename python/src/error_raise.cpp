/*
 * Turns a libtsb failure into a Python exception in two stages: failure_of copies the code and
 * text without using Python, and raise_failure, which needs the GIL, builds and throws the
 * exception later.
 */
#include "error_raise.h"

#include "text.h"
#include "tsb.h"

namespace py = pybind11;

Failure failure_of(int code, const char* message) {
    Failure failure;
    failure.code = code;
    failure.message = message != nullptr && *message != '\0' ? message : tsb_strerror(code);
    return failure;
}

void raise_failure(const Failure& failure, py::object messages) {
    py::object filename = failure.filename.empty() ? py::object(py::none())
                                                   : py::object(file_name_text(failure.filename));
    py::object error = py::module_::import("tsb._errors")
                           .attr("error_from")(failure.code, text_of(failure.message), messages,
                                               failure.os_errno, filename);
    // The type is taken from the object error_from returned, so the Python side alone picks the
    // class.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}
