/*
 * Manages the life of a handle: it is made, given an input from a path, a descriptor, memory or
 * callbacks, and freed. Each way of opening first resets the handle, then brings the input in, and
 * ends in one common step that runs the reader and leaves the handle open only on success. The
 * guards that other calls share are here too, and they keep the last failure's message and errno
 * in the handle. Once an input is found to have changed, the handle counts as closed until the
 * next open.
 */
#include "file_handle.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "error_text.h"
#include "text_escape.h"
#include "tsb_reader.h"

namespace {

// The whole records of the register member, as the trailer carries them.
void read_register_records(tsb_file& file) {
    file.registers.clear();
    const TrailerRecord& trailer = file.model.trailer;
    if (!trailer.registers_found) {
        return;
    }
    // The division drops a last record that is cut short: bytes for two and a half records give a
    // count of 2.
    const size_t count = trailer.registers.size() / kRegisterRecordSize;
    file.registers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        file.registers.push_back(
            load_register_record(trailer.registers.data() + i * kRegisterRecordSize));
    }
}

// The input as messages name it.
std::string shown_name(const tsb_file* file) {
    return escape_text(file->shown);
}

// Reads the opened input into the model; the handle is open only when the
// whole reading succeeded.
int read_opened(tsb_file* file, const InspectOutcome& opened) {
    if (!opened.ok()) {
        return fail(file, opened);
    }
    // Only an input with a descriptor is measured by its status here; memory and callback inputs
    // were held to the limit by their own calls. Exactly size_limit bytes still pass.
    if (file->input.file.fd >= 0 &&
        static_cast<uint64_t>(file->input.status.st_size) > file->size_limit) {
        // Refused before anything of it is read.
        return fail(file, TSB_E_INPUT, shown_name(file) + ": " + too_large_text(file->size_limit),
                    EFBIG);
    }
    const InspectOutcome read = read_tsb(file->input.source, file->model);
    if (!read.ok()) {
        file->open = true;  // so that a change is told as one
        const int code = read_failed(file, read);
        file->open = false;
        return code;
    }
    read_register_records(*file);
    file->open = true;
    // Asked again after the reader is done: a change during the reading makes the open fail and
    // clears the open flag, so a model mixed from two states of the file is not offered.
    return require_unchanged(file);
}

// Forgets what the handle held, before another open; the caller's settings
// stay.
void reset(tsb_file* file, std::string shown) {
    file->open = false;
    file->shown = std::move(shown);
    file->input.file.reset();
    // Assigning a new vector gives the old input's memory back, which clear() would keep.
    file->input.bytes = std::vector<uint8_t>();
    file->input.source = ByteSource{};
    file->input.status = {};
    file->model = TsbModel{};
    file->registers.clear();
    file->checked = false;
    file->check = CheckResult{};
    file->digested = DigestChoice{false, false, false, false, false, false};
    file->digests = TsbDigests{};
    file->headroom = Headroom{};
    file->headroom_made = false;
    file->compared = false;
    file->differences.clear();
    file->damage[0] = SideDamage{};
    file->damage[1] = SideDamage{};
    file->error.clear();
    file->error_number = 0;
}

// Takes the bytes read into the handle as its input.
int open_bytes(tsb_file* file) {
    // The source is made from the vector's address and size, so the vector must have its final
    // contents by now and must not be resized while this input is open.
    file->input.source =
        byte_source_from_memory(file->input.bytes.data(), file->input.bytes.size());
    return read_opened(file, outcome_ok());
}

}  // namespace

// message is taken by value, so a caller may pass the error of this very handle, as tsb_compare
// does when a and b are the same. file must not be null; it can be const because both fields are
// mutable.
int fail(const tsb_file* file, int code, std::string message, int error_number) {
    file->error = std::move(message);
    file->error_number = error_number;
    return code;
}

// Passes the message on as it stands, whereas read_failed puts the input's name before it.
int fail(const tsb_file* file, const InspectOutcome& fault) {
    return fail(file, code_of_fault(fault), fault.message, fault.error_number);
}

// A null handle has no place for a message, so only the code goes back. A pointer that is given
// yields TSB_OK whatever file is: the handle itself is not judged here.
int require_pointer(const tsb_file* file, const void* pointer, const char* call,
                    const char* argument) {
    if (pointer != nullptr) {
        return TSB_OK;
    }
    if (file != nullptr) {
        fail(file, TSB_E_ARGUMENT, std::string(call) + ": " + argument + " is null", EINVAL);
    }
    return TSB_E_ARGUMENT;
}

int require_open(const tsb_file* file) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (!file->open) {
        return fail(file, TSB_E_STATE, "no file is open");
    }
    return TSB_OK;
}

// Only an input fault is told as a change; a machine fault met while asking keeps its own code.
// The handle is closed in both cases, as neither shows the file to be the same. The model stays in
// memory until the next open, but require_open turns later calls away.
int require_unchanged(tsb_file* file) {
    const InspectOutcome unchanged = check_input_unchanged(file->shown, file->input);
    if (!unchanged.ok()) {
        file->open = false;
        return fail(file,
                    unchanged.kind == FaultKind::Input ? TSB_E_CHANGED : code_of_fault(unchanged),
                    unchanged.message, unchanged.error_number);
    }
    return TSB_OK;
}

// Looks for the cause in order: a changed status, then a source that ended early, and only then
// the fault itself. The first two close the handle; the last leaves the open flag alone, so later
// calls can try again.
int read_failed(tsb_file* file, const InspectOutcome& fault) {
    if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
        return unchanged;
    }
    if (file->input.source.ended_early) {
        // The end of the file came inside a range it held at the open: it
        // has become shorter, though its status may not show it yet.
        file->open = false;
        return fail(file, TSB_E_CHANGED,
                    shown_name(file) + ": changed while it was read (it has become shorter)");
    }
    return fail(file, code_of_fault(fault), shown_name(file) + ": " + fault.message,
                fault.error_number);
}

// With nothrow, want of memory gives the caller a null handle and no exception.
tsb_file* tsb_file_new(void) {
    return new (std::nothrow) tsb_file;
}

void tsb_file_free(tsb_file* file) {
    delete file;
}

// The text is cleared by an open and not by the other calls here when they succeed, so it means
// something only right after a failure code. The pointer holds until the next failure, open or
// free on this handle.
const char* tsb_file_error(const tsb_file* file) {
    return file == nullptr ? "" : file->error.c_str();
}

int tsb_file_errno(const tsb_file* file) {
    return file == nullptr ? 0 : file->error_number;
}

int tsb_file_set_size_limit(tsb_file* file, uint64_t bytes) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    // Counts from the next open; a file already open is not measured again.
    file->size_limit = bytes;
    return TSB_OK;
}

int tsb_file_set_wait(tsb_file* file, int milliseconds) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    // 0 and -1 are taken. -2 is refused, and the earlier wait stays in force.
    if (milliseconds < -1) {
        return fail(file, TSB_E_ARGUMENT,
                    "tsb_file_set_wait: " + std::to_string(milliseconds) +
                        " ms is no wait (-1 waits without end)",
                    EINVAL);
    }
    file->wait_ms = milliseconds;
    return TSB_OK;
}

int tsb_file_set_helper_thread(tsb_file* file, int allow) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    file->helper_thread = allow != 0;
    return TSB_OK;
}

int tsb_open_path(tsb_file* file, const char* path) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    // A null path still resets the handle, so the file held before is dropped here as in any other
    // open.
    if (path == nullptr) {
        reset(file, "");
        return require_pointer(file, path, "tsb_open_path", "path");
    }
    reset(file, path);
    // "-" is a file of that name here, not standard input.
    const std::string name = std::strcmp(path, "-") == 0 ? "./-" : path;
    return read_opened(file, open_input_file(name, file->input));
}

int tsb_open_fd(tsb_file* file, int fd) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    reset(file, "descriptor " + std::to_string(fd));
    if (fd < 0) {
        return fail(file, TSB_E_ARGUMENT,
                    "tsb_open_fd: " + std::to_string(fd) + " is not a descriptor", EBADF);
    }
    // A stream has no size to look up beforehand, so the size limit and the wait go along into the
    // reading.
    const StreamLimits limits{file->size_limit, file->wait_ms};
    return read_opened(file, open_input_descriptor(fd, file->input, limits));
}

int tsb_open_memory(tsb_file* file, const void* data, size_t size) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    reset(file, "(memory)");
    // Null with size 0 passes and reaches the reader as an empty input.
    if (data == nullptr && size > 0) {
        return fail(file, TSB_E_ARGUMENT,
                    "tsb_open_memory: data is null but size is " + std::to_string(size), EINVAL);
    }
    // Tested before the copy, so that an input over the limit costs no memory.
    if (size > file->size_limit) {
        return fail(file, TSB_E_INPUT, "(memory): " + too_large_text(file->size_limit), EFBIG);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        // The handle keeps its own copy, so the caller may change or free data once the call
        // returns.
        file->input.bytes.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return fail(file, out_of_memory_fault());
    }
    return open_bytes(file);
}

// Gathers the callback's bytes up to their end and then opens them as memory. Each way out of the
// reading loop leads to the close call, so a given close runs once even when a read failed or
// memory ran out.
int tsb_open_callbacks(tsb_file* file, tsb_read_fn read, tsb_close_fn close, void* context) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    reset(file, "(callback)");
    if (read == nullptr) {
        return require_pointer(file, nullptr, "tsb_open_callbacks", "read");
    }
    constexpr size_t kPiece = 65536;
    std::vector<uint8_t>& bytes = file->input.bytes;
    int status = TSB_OK;
    for (;;) {
        // One byte more than the limit tells a full input from a larger one.
        const size_t size = bytes.size();
        // bytes.size() is at most size_limit here, as a larger total leaves the loop below, so the
        // subtraction cannot wrap.
        const uint64_t left = file->size_limit - size;
        // With a limit of 100000 the first round asks for 65536. If they all come, 34464 are left
        // and 34465 are asked for: 34464 make a full input, while one more makes 100001 and is
        // refused.
        const size_t want = left < kPiece ? static_cast<size_t>(left) + 1 : kPiece;
        try {
            bytes.resize(size + want);
        } catch (const std::bad_alloc&) {
            status = fail(file, out_of_memory_fault());
            break;
        }
        // Cleared before the call and saved right after it, so that an older errno is not taken
        // for the callback's reason. A failure that sets none is kept as EIO.
        errno = 0;
        const ptrdiff_t n = read(context, bytes.data() + size, want);
        const int error = errno;
        if (n < 0 || static_cast<size_t>(n) > want) {
            bytes.clear();
            if (n >= 0) {
                status = fail(file, TSB_E_IO,
                              "(callback): the read callback gave " + std::to_string(n) +
                                  " bytes where " + std::to_string(want) + " were asked for",
                              EIO);
            } else if (error == ECANCELED) {
                status = fail(file, TSB_E_IO, "(callback): the read callback cancelled the open",
                              ECANCELED);
            } else {
                status = fail(file, TSB_E_IO,
                              std::string("(callback): the read callback failed: ") +
                                  (error != 0 ? std::strerror(error) : "no reason given"),
                              error != 0 ? error : EIO);
            }
            break;
        }
        // Cuts the vector back to what came. A short read only leads to another round; 0 bytes
        // mean the end.
        bytes.resize(size + static_cast<size_t>(n));
        if (n == 0) {
            break;
        }
        if (bytes.size() > file->size_limit) {
            bytes.clear();
            status =
                fail(file, TSB_E_INPUT, "(callback): " + too_large_text(file->size_limit), EFBIG);
            break;
        }
    }
    if (close != nullptr) {
        errno = 0;
        const int closed = close(context);
        const int error = errno;
        // A failed close is reported only when the reading went well, so that it does not cover
        // the first cause.
        if (closed != 0 && status == TSB_OK) {
            status = fail(file, TSB_E_IO,
                          std::string("(callback): the close callback failed: ") +
                              (error != 0 ? std::strerror(error) : "no reason given"),
                          error != 0 ? error : EIO);
        }
    }
    if (status != TSB_OK) {
        file->input.bytes = std::vector<uint8_t>();
        return status;
    }
    return open_bytes(file);
}
