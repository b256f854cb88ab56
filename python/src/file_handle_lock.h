#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <utility>

#include "error_raise.h"
#include "tsb.h"

// The object behind _tsb.Handle: one tsb_file handle, its calls made with
// the GIL released and under the handle's own lock, so that Python threads
// sharing a File take turns on it as libtsb requires.

// Why a Handle has no file: closed by the caller, or dropped by libtsb
// because the file changed after the open.
inline constexpr const char* kClosed = "the file is closed";
inline constexpr const char* kClosedChanged =
    "the file is closed: it changed after it was opened, and nothing more is read from it";

class Handle {
  public:
    Handle() : file_(tsb_file_new()) {
        if (file_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~Handle() { tsb_file_free(file_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Runs call(file) with the GIL released and the handle locked, and gives
    // the failure it reports, with the errno behind it. A file that changed
    // is dropped by libtsb: the handle closes with it, so that every later
    // call says so alike.
    template <class Call>
    Failure attempt(Call&& call) {
        Failure failure;
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> guard(lock_);
        if (file_ == nullptr) {
            failure = failure_of(TSB_E_STATE, closed_reason_);
        } else {
            const int code = call(file_);
            if (code != TSB_OK) {
                failure = failure_of(code, tsb_file_error(file_));
                failure.os_errno = tsb_file_errno(file_);
            }
            if (code == TSB_E_CHANGED) {
                drop(kClosedChanged);
            }
        }
        return failure;
    }

    // As attempt(), for a call on this file and other's (the same handle is
    // locked once). The failure's message and errno are this handle's; a
    // side whose file changed is dropped.
    template <class Call>
    Failure attempt_pair(Handle& other, Call&& call) {
        Failure failure;
        pybind11::gil_scoped_release released;
        std::unique_lock<std::mutex> mine(lock_, std::defer_lock);
        std::unique_lock<std::mutex> theirs(other.lock_, std::defer_lock);
        if (&other == this) {
            mine.lock();
        } else {
            std::lock(mine, theirs);
        }
        if (file_ == nullptr || other.file_ == nullptr) {
            return failure_of(TSB_E_STATE,
                              file_ == nullptr ? closed_reason_ : other.closed_reason_);
        }
        const int code = call(file_, other.file_);
        if (code != TSB_OK) {
            failure = failure_of(code, tsb_file_error(file_));
            failure.os_errno = tsb_file_errno(file_);
        }
        if (code == TSB_E_CHANGED) {
            for (Handle* side : {this, &other}) {
                tsb_summary summary{};
                if (side->file_ != nullptr &&
                    tsb_get_summary(side->file_, &summary) == TSB_E_STATE) {
                    side->drop(kClosedChanged);
                }
            }
        }
        return failure;
    }

    // As attempt(), raising the failure once the GIL and the lock are given back.
    template <class Call>
    void locked(Call&& call) {
        const Failure failure = attempt(call);
        if (failure.code != TSB_OK) {
            raise_failure(failure);
        }
    }

    void close() {
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> guard(lock_);
        drop(kClosed);
    }

    bool closed() {
        // Without the GIL: a stream's read callback takes it with the lock held.
        pybind11::gil_scoped_release released;
        std::lock_guard<std::mutex> guard(lock_);
        return file_ == nullptr;
    }

  private:
    // Called with the lock held.
    void drop(const char* reason) {
        if (file_ != nullptr) {
            tsb_file_free(file_);
            file_ = nullptr;
            closed_reason_ = reason;
        }
    }

    std::mutex lock_;
    tsb_file* file_;
    const char* closed_reason_ = kClosed;
};

// The bytes a data read gives: the length asked for first, a bytes object of
// that length made with the GIL held, then filled in place with it released.
template <class Read>
pybind11::bytes read_bytes(Handle& handle, Read&& read) {
    size_t length = 0;
    handle.locked([&](tsb_file* file) -> int {
        const int code = read(file, nullptr, 0, &length);
        return code == TSB_E_SPACE ? TSB_OK : code;
    });
    pybind11::bytes result = pybind11::reinterpret_steal<pybind11::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
    if (!result) {
        throw pybind11::error_already_set();
    }
    if (length > 0) {
        char* target = PyBytes_AS_STRING(result.ptr());
        handle.locked([&](tsb_file* file) -> int {
            size_t read_length = 0;
            return read(file, target, length, &read_length);
        });
    }
    return result;
}

