#pragma once

#include <pybind11/pybind11.h>

#include <string>

// A failed call of libtsb as the caller's Python exception: the class for
// its code (tsb._errors.error_from), raised from C++ as pybind11 raises.

// The code and message of a failure, taken while the handle was locked, so
// that the exception is made only once it is released.
struct Failure {
    int code = 0;  // TSB_OK: no failure
    std::string message;
    int os_errno = 0;      // the C library's errno behind it; 0 for none
    std::string filename;  // the file it concerns, in the file system's encoding; "" for none
};

// A failure of code with the handle's message ("" gives tsb_strerror's text).
Failure failure_of(int code, const char* message);

// Raises the exception for failure; messages is a build's list of message
// dicts, or None.
[[noreturn]] void raise_failure(const Failure& failure,
                                pybind11::object messages = pybind11::none());
