/*
 * Binds the class Handle to Python: opening a file from a path, descriptor, buffer or stream,
 * configuring and closing it, and reading its records and data. A record call runs its libtsb
 * calls inside Handle::locked(), without the GIL, and gathers the results in plain C++ values; the
 * dicts and lists are built after locked() has returned, when the GIL is held again. Data reads go
 * through read_bytes(), which runs the given libtsb read once for the length and once for the
 * bytes. Opening a stream is the exception to this split: read_stream() is called back with the
 * handle's lock held and takes the GIL for the time of one read.
 */
#include "file_object.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error_raise.h"
#include "file_analysis.h"
#include "file_handle_lock.h"
#include "text.h"
#include "tsb.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A version field: all 16 bytes (the text ends at the last one not NUL).
constexpr size_t kVersionBytes = 16;

// A Py_buffer of C-contiguous bytes, released on every path.
class ByteView {
  public:
    // An object without a fitting buffer leaves a Python exception set, which is thrown on. The
    // destructor does not run after a throwing constructor, so a view that was not obtained is not
    // released either.
    explicit ByteView(const py::object& object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            throw py::error_already_set();
        }
    }
    // Needs the GIL, so a ByteView has to outlive the locked() call that uses it and be destroyed
    // after that call has returned.
    ~ByteView() { PyBuffer_Release(&view_); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    const void* data() const { return view_.buf; }
    size_t size() const { return static_cast<size_t>(view_.len); }

  private:
    Py_buffer view_{};
};

// A version field as the records give it: its text, and all its bytes.
void add_version(py::dict& record, const char* key, const char (&field)[17]) {
    // The array has 17 chars and the last is left out of both values. A field of "1.2" followed by
    // NULs gives the text "1.2", while the raw value keeps its 16 bytes with the NULs.
    record[key] = field_text(field, kVersionBytes);
    // The key "version" gives "version_raw" here. The temporary string lives until the end of the
    // statement, so the pointer from c_str() holds for the whole assignment.
    record[(std::string(key) + "_raw").c_str()] = py::bytes(field, kVersionBytes);
}

// Both branches are wrapped as py::object because the conditional needs one common type. Makes
// Python objects, so it must run with the GIL held.
py::object text_or_none(const std::optional<std::string>& text) {
    return text ? py::object(py::str(*text)) : py::object(py::none());
}

// A digest, or nothing where the file has none for that part.
int digest_into(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                std::optional<std::string>& slot) {
    const char* hex = nullptr;
    const int code = tsb_get_digest(file, kind, index, sub, &hex);
    if (code == TSB_OK) {
        // Copies the text into the slot's own string while the lock is held, so nothing built
        // later depends on libtsb's pointer.
        slot = hex;
    } else if (code != TSB_E_ABSENT) {
        // An absent digest leaves the slot empty and counts as success, so that the collection
        // goes on; another failure is passed up and ends it.
        return code;
    }
    return TSB_OK;
}

// One package and its images, filled under the lock and turned into dicts afterwards. images[i] is
// the image with index i in this package.
struct PackageInfo {
    tsb_package info;
    std::vector<tsb_image> images;
};

// The name is a string of its own, taken under the lock, so that the dicts built after the lock is
// given back do not rely on info.name.
struct MemberInfo {
    std::string name;
    tsb_member info;
};

// A problem or a warning with its texts copied, for use after the lock is given back.
struct ProblemInfo {
    uint64_t offset;
    std::string id;
    std::string message;
};

// Serves problems and warnings alike, get being tsb_get_problem or tsb_get_warning. It stops at
// the first failure and leaves the list partly filled; that does no harm, as locked() then raises
// and the list is dropped.
int collect_problems(const tsb_file* file, size_t count,
                     int (*get)(const tsb_file*, size_t, tsb_problem*),
                     std::vector<ProblemInfo>& list) {
    for (size_t i = 0; i < count; ++i) {
        tsb_problem problem{};
        if (const int code = get(file, i, &problem); code != TSB_OK) {
            return code;
        }
        list.push_back(ProblemInfo{problem.offset, problem.id, problem.message});
    }
    return TSB_OK;
}

// Makes Python objects, so it is called after locked() has returned. An empty list gives an empty
// Python list, not None.
py::list problem_records(const std::vector<ProblemInfo>& list) {
    py::list result;
    for (const ProblemInfo& problem : list) {
        result.append(py::dict("offset"_a = problem.offset, "id"_a = text_of(problem.id),
                               "message"_a = text_of(problem.message)));
    }
    return result;
}

// An empty optional stands for an absent digest. images runs parallel to packages: two packages
// with 3 and 1 images give two entries in packages, and in images one list of 3 and one of 1.
struct DigestInfo {
    std::optional<std::string> file;
    std::optional<std::string> package_set;
    std::vector<std::optional<std::string>> packages;
    std::vector<std::vector<std::optional<std::string>>> images;
    std::optional<std::string> weights;
    std::vector<std::optional<std::string>> members;
};

// Must run under the handle's lock. The first code other than TSB_OK is carried through to the
// end: the later digest steps and loops test it and are skipped, and locked() raises it.
int collect_digests(tsb_file* file, DigestInfo& digests) {
    int code = digest_into(file, TSB_DIGEST_FILE, 0, 0, digests.file);
    if (code == TSB_OK) {
        code = digest_into(file, TSB_DIGEST_PACKAGE_SET, 0, 0, digests.package_set);
    }
    tsb_summary summary{};
    if (code == TSB_OK) {
        code = tsb_get_summary(file, &summary);
    }
    for (size_t k = 0; code == TSB_OK && k < summary.package_count; ++k) {
        // The entries are added before the digest is asked for, so a package whose digest is
        // absent still takes its place and index k stays right in both lists.
        digests.packages.emplace_back();
        digests.images.emplace_back();
        code = digest_into(file, TSB_DIGEST_PACKAGE, k, 0, digests.packages.back());
        tsb_package package{};
        if (code == TSB_OK) {
            code = tsb_get_package(file, k, &package);
        }
        // The same code stops both loops: a failure at one image ends the inner loop, then the
        // outer one. A package without images keeps its empty list.
        for (size_t i = 0; code == TSB_OK && i < package.image_count; ++i) {
            digests.images.back().emplace_back();
            code = digest_into(file, TSB_DIGEST_IMAGE, k, i, digests.images.back().back());
        }
    }
    if (code == TSB_OK) {
        code = digest_into(file, TSB_DIGEST_WEIGHTS, 0, 0, digests.weights);
    }
    const size_t members = tsb_member_count(file);
    for (size_t m = 0; code == TSB_OK && m < members; ++m) {
        digests.members.emplace_back();
        code = digest_into(file, TSB_DIGEST_MEMBER, m, 0, digests.members.back());
    }
    return code;
}

// Keeps the length and order of the list, with None at the place of an absent digest, so that
// Python can index it like the records.
py::list text_list(const std::vector<std::optional<std::string>>& list) {
    py::list result;
    for (const auto& text : list) {
        result.append(text_or_none(text));
    }
    return result;
}

// A Python stream read by tsb_open_callbacks: readinto() into libtsb's
// buffer where the stream has it, else read(). An exception the stream
// raises cancels the open and is raised in its place.
struct StreamReader {
    // open_stream sets one of these two; an unset py::object tests as false, which is how
    // read_stream() chooses between them.
    py::object readinto;
    py::object read;
    // Carries the stream's exception past libtsb: read_stream() stores it here and open_stream
    // raises it after the open has returned.
    std::optional<py::error_already_set> raised;
};

// Called by libtsb from within tsb_open_callbacks(), with the handle's lock held and the GIL
// released. Gives the count of bytes the stream reported, which is 0 for a stream at its end, or
// -1 with errno set.
ptrdiff_t read_stream(void* context, void* buffer, size_t size) {
    auto& reader = *static_cast<StreamReader*>(context);
    // Taken before a Python object is touched and held to the end of the function, as the catch
    // blocks use the interpreter too. This can wait for the GIL with the lock held because the
    // Handle methods let go of the GIL before they wait for the lock; a thread doing it the other
    // way round would block both for good.
    py::gil_scoped_acquire held;
    try {
        py::object given;
        size_t count = 0;
        if (reader.readinto) {
            // A writable view straight onto libtsb's buffer (the last argument is "readonly"), so
            // the stream fills it without a copy in between.
            py::memoryview view = py::memoryview::from_memory(
                buffer, static_cast<py::ssize_t>(size), false);
            given = reader.readinto(view);
            // The buffer is lent for this call. After the release a stream that kept the view gets
            // an error from Python instead of writing to memory that is no longer its own. If
            // something still exports the view, release() itself raises BufferError, and that
            // cancels the open.
            view.attr("release")();
            if (!given.is_none()) {
                // A result that is no integer, or a negative one, throws cast_error and becomes
                // the TypeError set below.
                count = py::cast<size_t>(given);
            }
        } else {
            given = reader.read(size);
            if (!given.is_none()) {
                // A stream in text mode gives str, which has no bytes to copy; it is refused with
                // a message naming the type.
                if (!PyBytes_Check(given.ptr()) && !PyByteArray_Check(given.ptr())) {
                    throw py::type_error("tsb.open reads bytes from a stream; its read() gave " +
                                         std::string(py::str(given.get_type().attr("__name__"))));
                }
                const std::string bytes = py::cast<std::string>(py::bytes(given));
                count = bytes.size();
                // Copies no more than the buffer holds, while count stays the length given. With a
                // size of 4 and 6 bytes given, 4 are copied and 6 is returned.
                std::memcpy(buffer, bytes.data(), std::min(count, size));
            }
        }
        if (given.is_none()) {
            // A non-blocking stream with nothing to give now.
            errno = EAGAIN;
            // raised stays empty on this path, so open_stream raises the failure libtsb reports
            // and not an exception of the stream.
            return -1;
        }
        return static_cast<ptrdiff_t>(count);
    } catch (py::error_already_set& error) {
        reader.raised.emplace(std::move(error));
    } catch (const py::cast_error&) {
        // pybind11 derives cast_error from builtin_exception, so this handler has to stand before
        // the next one; otherwise the caller would see a RuntimeError in place of this TypeError.
        PyErr_SetString(PyExc_TypeError, "a stream's readinto() gave no count of bytes");
        // Built without arguments, error_already_set takes over the exception pending in the
        // interpreter, so one must have been set just before.
        reader.raised.emplace();
    } catch (const py::builtin_exception& error) {
        // Turns the C++ exception into its Python one, such as the TypeError thrown above for a
        // read() that gave str.
        error.set_error();
        reader.raised.emplace();
    }
    errno = ECANCELED;
    return -1;
}

}  // namespace

// The methods below rely on locked() returning only on success: what follows it may use the values
// its lambda filled in, and on failure they are dropped with the exception.
void bind_file_handle(py::module_& module) {
    // Each record goes to Python as a dict keyed by the names of the fields
    // of its class in tsb._records.
    py::class_<Handle> handle(module, "Handle",
                       "One libtsb file handle (low level; use tsb.open). Every call takes "
                       "the handle's lock and runs without the GIL.");
    handle.def(py::init<>())
        .def(
            "open_path",
            [](Handle& handle, const py::bytes& path) {
                std::string name = path;
                // tsb_open_path() takes a C string, which ends at the first NUL: the path "a",
                // NUL, "b" would open the file "a". It is refused with a ValueError instead.
                if (name.find('\0') != std::string::npos) {
                    throw py::value_error("embedded null byte in the path");
                }
                handle.locked(
                    [&](tsb_file* file) -> int { return tsb_open_path(file, name.c_str()); });
            },
            py::arg("path"), "Opens the file at path (bytes in the file system's encoding).")
        .def(
            "open_fd",
            [](Handle& handle, int fd) {
                handle.locked([&](tsb_file* file) -> int { return tsb_open_fd(file, fd); });
            },
            py::arg("fd"), "Opens what the descriptor fd reads (a duplicate of it is read).")
        .def(
            "open_memory",
            [](Handle& handle, const py::object& data) {
                // Holds the buffer while the GIL is released in locked(). Other Python threads can
                // run then, but a bytearray refuses to be resized as long as its buffer is held,
                // so the pointer stays valid.
                ByteView view(data);
                handle.locked([&](tsb_file* file) -> int {
                    return tsb_open_memory(file, view.data(), view.size());
                });
            },
            py::arg("data"),
            "Opens a copy of the bytes of a buffer (bytes, bytearray, memoryview).")
        .def(
            "open_stream",
            [](Handle& handle, const py::object& stream) {
                // Lives on the stack and is handed to libtsb by address, which is enough because
                // the stream is read whole within the open. Its Python references are dropped at
                // the end, with the GIL held again.
                StreamReader reader;
                if (py::hasattr(stream, "readinto")) {
                    reader.readinto = stream.attr("readinto");
                } else {
                    reader.read = stream.attr("read");
                }
                // Uses attempt() and not locked(), which would raise libtsb's failure at once and
                // hide the exception of the stream that caused it.
                const Failure failure = handle.attempt([&](tsb_file* file) -> int {
                    return tsb_open_callbacks(file, read_stream, nullptr, &reader);
                });
                if (reader.raised) {
                    // Gives the stored exception back to the interpreter, from where the new
                    // error_already_set picks it up with its type and traceback. Both need the
                    // GIL, which is held again once attempt() has returned.
                    reader.raised->restore();
                    throw py::error_already_set();
                }
                if (failure.code != TSB_OK) {
                    raise_failure(failure);
                }
            },
            py::arg("stream"),
            "Opens what the stream's readinto() or read() gives, read whole from where it "
            "stands.")
        .def(
            "configure",
            [](Handle& handle, const py::object& size_limit, const py::object& wait,
               bool helper_thread) {
                // The conversions need the GIL, so they are done before locked(). A value that
                // does not fit, such as a limit of -1, fails here before a setting is touched.
                const std::optional<uint64_t> limit =
                    size_limit.is_none() ? std::nullopt
                                         : std::optional<uint64_t>(py::cast<uint64_t>(size_limit));
                const std::optional<int> milliseconds =
                    wait.is_none() ? std::nullopt : std::optional<int>(py::cast<int>(wait));
                handle.locked([&](tsb_file* file) -> int {
                    // The settings are made in turn and the first failure ends the sequence,
                    // without undoing those already made. With a limit of 1000 and a wait of None,
                    // the limit is set, the wait is left alone and the helper thread setting
                    // follows.
                    int code = limit ? tsb_file_set_size_limit(file, *limit) : TSB_OK;
                    if (code == TSB_OK && milliseconds) {
                        code = tsb_file_set_wait(file, *milliseconds);
                    }
                    return code == TSB_OK ? tsb_file_set_helper_thread(file, helper_thread ? 1 : 0)
                                          : code;
                });
            },
            py::arg("size_limit"), py::arg("wait"), py::arg("helper_thread"),
            "Sets the size limit (bytes), the wait for a non-blocking descriptor (ms, -1 "
            "without end) and whether digests may use a helper thread; None keeps libtsb's "
            "default. The package checks the ranges.")
        .def("close", &Handle::close, "Frees the handle; later calls raise StateError.")
        .def_property_readonly("closed", &Handle::closed,
                               "Whether the handle is closed (by close(), or because the file "
                               "changed after the open).")
        .def(
            "ensure_open",
            [](Handle& handle) { handle.locked([](tsb_file*) { return TSB_OK; }); },
            "Raises the StateError every call raises once the handle is closed.")
        .def(
            "summary",
            [](Handle& handle) {
                tsb_summary summary{};
                handle.locked(
                    [&](tsb_file* file) -> int { return tsb_get_summary(file, &summary); });
                // libtsb's flags are ints; comparing them with 0 gives Python True or False
                // instead of a number.
                py::dict record("file_size"_a = summary.file_size, "plain"_a = summary.plain != 0,
                                "package_count"_a = summary.package_count,
                                "packages_complete"_a = summary.packages_complete != 0,
                                "packages_end"_a = summary.packages_end,
                                "has_trailer"_a = summary.has_trailer != 0,
                                "trailer_offset"_a = summary.trailer_offset);
                add_version(record, "packet_version", summary.packet_version);
                return record;
            },
            "The Summary's fields.")
        .def(
            "packages",
            [](Handle& handle) {
                std::vector<PackageInfo> packages;
                // The summary, packages and images are read in one locked() call, so another
                // thread cannot close the handle halfway through.
                handle.locked([&](tsb_file* file) -> int {
                    tsb_summary summary{};
                    if (const int code = tsb_get_summary(file, &summary); code != TSB_OK) {
                        return code;
                    }
                    // Sized before it is filled, so that libtsb writes straight into the elements;
                    // the images of a package are sized likewise once its count is known.
                    packages.resize(summary.package_count);
                    for (size_t k = 0; k < packages.size(); ++k) {
                        PackageInfo& package = packages[k];
                        if (const int code = tsb_get_package(file, k, &package.info);
                            code != TSB_OK) {
                            return code;
                        }
                        package.images.resize(package.info.image_count);
                        for (size_t i = 0; i < package.images.size(); ++i) {
                            if (const int code = tsb_get_image(file, k, i, &package.images[i]);
                                code != TSB_OK) {
                                return code;
                            }
                        }
                    }
                    return TSB_OK;
                });
                py::list result;
                for (size_t k = 0; k < packages.size(); ++k) {
                    const tsb_package& info = packages[k].info;
                    py::list images;
                    for (size_t i = 0; i < packages[k].images.size(); ++i) {
                        const tsb_image& image = packages[k].images[i];
                        // "package" and "index" are the two numbers read_image() takes. A negative
                        // chunk_index means there is none and becomes None, while 0 stays a real
                        // index.
                        py::dict block(
                            "package"_a = k, "index"_a = i, "target_id"_a = image.target_id,
                            "target_addr"_a = image.target_addr,
                            "image_size"_a = image.image_size,
                            "data_offset"_a = image.data_offset,
                            "data_length"_a = image.data_length,
                            "chunk_index"_a = image.chunk_index >= 0
                                                  ? py::object(py::int_(image.chunk_index))
                                                  : py::object(py::none()),
                            "whole"_a = image.whole != 0);
                        add_version(block, "version", image.version);
                        images.append(block);
                    }
                    result.append(py::dict(
                        "index"_a = info.index, "offset"_a = info.offset, "length"_a = info.length,
                        "download_size"_a = info.download_size,
                        "current_num"_a = info.current_num, "total_num"_a = info.total_num,
                        "flag"_a = info.flag, "images"_a = images));
                }
                return result;
            },
            "The Packages' fields, each with its Images' fields under \"images\".")
        .def(
            "read_image",
            [](Handle& handle, size_t package, size_t image) {
                // For 5 bytes of data the first call, with a null target and capacity 0, sets the
                // length to 5, and its TSB_E_SPACE counts as success; the second fills a bytes
                // object of 5. The lock is given back in between, so a close() from another thread
                // can make the second call raise StateError. The indexes are not checked here but
                // left to libtsb.
                return read_bytes(
                    handle, [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                        return tsb_read_image(file, package, image, dst, capacity, length);
                    });
            },
            py::arg("package"), py::arg("image"), "The data of an image, without pad bytes.")
        .def(
            "read_package",
            [](Handle& handle, size_t package, bool plain) {
                // Chosen once, so that the call for the length and the call for the bytes use the
                // same order.
                const tsb_byte_order order = plain ? TSB_ORDER_PLAIN : TSB_ORDER_STORED;
                return read_bytes(
                    handle, [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                        return tsb_read_package(file, package, order, dst, capacity, length);
                    });
            },
            py::arg("package"), py::arg("plain"),
            "A package's bytes, in plain byte order or as the file stores them.")
        .def(
            "read_package_file",
            [](Handle& handle) {
                // When the length comes back as 0, read_bytes() gives an empty bytes object
                // without a second call.
                return read_bytes(handle,
                                  [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                                      return tsb_read_package_file(file, dst, capacity, length);
                                  });
            },
            "The plain package file (.lvq): every package in plain byte order.")
        .def(
            "weights",
            [](Handle& handle) -> py::object {
                tsb_weights weights{};
                bool present = true;
                handle.locked([&](tsb_file* file) -> int {
                    const int code = tsb_get_weights(file, &weights);
                    // locked() raises for a code other than TSB_OK, so absence is noted in a flag
                    // and reported as success; the method then gives None.
                    if (code == TSB_E_ABSENT) {
                        present = false;
                        return TSB_OK;
                    }
                    return code;
                });
                if (!present) {
                    return py::none();
                }
                py::dict record("chunk_count"_a = weights.chunk_count, "size"_a = weights.size,
                                "whole"_a = weights.whole != 0);
                add_version(record, "version", weights.version);
                // Moved into a py::object to match the declared return type, which has to cover
                // None as well.
                return py::object(std::move(record));
            },
            "The Weights' fields, or None without weights.")
        .def(
            "read_weights",
            [](Handle& handle) {
                return read_bytes(handle,
                                  [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                                      return tsb_read_weights(file, dst, capacity, length);
                                  });
            },
            "The weights put together from their chunks.")
        .def(
            "members",
            [](Handle& handle) {
                std::vector<MemberInfo> members;
                handle.locked([&](tsb_file* file) -> int {
                    members.resize(tsb_member_count(file));
                    for (size_t m = 0; m < members.size(); ++m) {
                        if (const int code = tsb_get_member(file, m, &members[m].info);
                            code != TSB_OK) {
                            return code;
                        }
                        // Copied here, under the lock, because the dicts are built after it is
                        // given back.
                        members[m].name = members[m].info.name;
                    }
                    return TSB_OK;
                });
                py::list result;
                for (size_t m = 0; m < members.size(); ++m) {
                    const MemberInfo& member = members[m];
                    // "index" is the number read_member() takes. "name" is made readable by
                    // text_of(), while "name_raw" holds the copied bytes unchanged, for names that
                    // are not valid UTF-8.
                    result.append(py::dict(
                        "index"_a = m, "name"_a = text_of(member.name),
                        "name_raw"_a = py::bytes(member.name), "size"_a = member.info.size,
                        "mode"_a = member.info.mode, "data_offset"_a = member.info.data_offset,
                        "readable"_a = member.info.readable != 0));
                }
                return result;
            },
            "The Members' fields.")
        .def(
            "read_member",
            [](Handle& handle, size_t member) {
                return read_bytes(handle,
                                  [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                                      return tsb_read_member(file, member, dst, capacity, length);
                                  });
            },
            py::arg("member"), "The data of a trailer member.")
        .def(
            "registers",
            [](Handle& handle) {
                std::vector<tsb_register> records;
                handle.locked([&](tsb_file* file) -> int {
                    // The count and the records are read under one lock. A file without registers
                    // gives an empty list, not None.
                    records.resize(tsb_register_count(file));
                    for (size_t r = 0; r < records.size(); ++r) {
                        if (const int code = tsb_get_register(file, r, &records[r]);
                            code != TSB_OK) {
                            return code;
                        }
                    }
                    return TSB_OK;
                });
                py::list result;
                for (const tsb_register& record : records) {
                    result.append(py::dict("address"_a = record.address, "size"_a = record.size,
                                           "value"_a = record.value));
                }
                return result;
            },
            "The Registers' fields.")
        .def(
            "check",
            [](Handle& handle) {
                bool sound = false;
                std::vector<ProblemInfo> problems;
                std::vector<ProblemInfo> warnings;
                handle.locked([&](tsb_file* file) -> int {
                    int verdict = 0;
                    // The return code tells whether the check could be run, the verdict what it
                    // found. A file with faults gives TSB_OK and a verdict of 0, so the caller
                    // gets a result with "sound" False and no exception.
                    if (const int code = tsb_check(file, &verdict); code != TSB_OK) {
                        return code;
                    }
                    sound = verdict != 0;
                    // Read in the same locked() call as the check, so that no other thread's call
                    // on this handle comes between the verdict and its lists.
                    if (const int code = collect_problems(file, tsb_problem_count(file),
                                                          tsb_get_problem, problems);
                        code != TSB_OK) {
                        return code;
                    }
                    return collect_problems(file, tsb_warning_count(file), tsb_get_warning,
                                            warnings);
                });
                return py::dict("sound"_a = sound, "problems"_a = problem_records(problems),
                                "warnings"_a = problem_records(warnings));
            },
            "The CheckResult's fields, each problem and warning a Problem's.")
        .def(
            "digests",
            [](Handle& handle) {
                DigestInfo digests;
                // The digests are gathered in a single locked() call: other threads keep running
                // meanwhile, but those that use this handle wait until it is done.
                handle.locked([&](tsb_file* file) -> int { return collect_digests(file, digests); });
                py::list images;
                // Gives one inner list for each package, in order, so images[k][i] in Python is
                // the digest of image i of package k.
                for (const auto& of_package : digests.images) {
                    images.append(text_list(of_package));
                }
                return py::dict("file"_a = text_or_none(digests.file),
                                "package_set"_a = text_or_none(digests.package_set),
                                "packages"_a = text_list(digests.packages), "images"_a = images,
                                "weights"_a = text_or_none(digests.weights),
                                "members"_a = text_list(digests.members));
            },
            "The Digests' fields; None where absent.");
    // Adds further methods to the same class object, so Python sees one Handle with both groups of
    // calls.
    add_analysis_calls(handle);
}
