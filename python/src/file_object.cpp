#include "file_object.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error_raise.h"
#include "text.h"
#include "tsb.h"

namespace py = pybind11;

namespace {

// A version field: all 16 bytes (the text ends at the last one not NUL).
constexpr size_t kVersionBytes = 16;

py::bytes version_bytes(const char (&field)[17]) {
    return py::bytes(field, kVersionBytes);
}

struct PackageInfo {
    tsb_package info;
    std::vector<tsb_image> images;
};

struct MemberInfo {
    std::string name;
    tsb_member info;
};

struct ProblemInfo {
    uint64_t offset;
    std::string id;
    std::string message;
};

struct CheckInfo {
    bool sound = false;
    std::vector<ProblemInfo> problems;
    std::vector<ProblemInfo> warnings;
};

struct DigestInfo {
    std::optional<std::string> file;
    std::optional<std::string> package_set;
    std::vector<std::optional<std::string>> packages;
    std::vector<std::vector<std::optional<std::string>>> images;
    std::optional<std::string> weights;
    std::vector<std::optional<std::string>> members;
};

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

    // Runs call(file) with the GIL released and the handle locked; the
    // failure it reports, if any, is raised once both are given back.
    template <class Call>
    void locked(Call&& call) {
        Failure failure;
        {
            py::gil_scoped_release released;
            std::lock_guard<std::mutex> guard(lock_);
            if (file_ == nullptr) {
                failure = failure_of(TSB_E_STATE, "the file is closed");
            } else {
                const int code = call(file_);
                if (code != TSB_OK) {
                    failure = failure_of(code, tsb_file_error(file_));
                }
            }
        }
        if (failure.code != TSB_OK) {
            raise_failure(failure);
        }
    }

    void close() {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> guard(lock_);
        tsb_file_free(file_);
        file_ = nullptr;
    }

    bool closed() {
        std::lock_guard<std::mutex> guard(lock_);
        return file_ == nullptr;
    }

  private:
    std::mutex lock_;
    tsb_file* file_;
};

// A Py_buffer of C-contiguous bytes, released on every path.
class ByteView {
  public:
    explicit ByteView(const py::object& object) {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            throw py::error_already_set();
        }
    }
    ~ByteView() { PyBuffer_Release(&view_); }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;
    const void* data() const { return view_.buf; }
    size_t size() const { return static_cast<size_t>(view_.len); }

  private:
    Py_buffer view_{};
};

// The bytes a data read gives: the length asked for first, a bytes object of
// that length made with the GIL held, then filled in place with it released.
template <class Read>
py::bytes read_bytes(Handle& handle, Read&& read) {
    size_t length = 0;
    handle.locked([&](tsb_file* file) -> int {
        const int code = read(file, nullptr, 0, &length);
        return code == TSB_E_SPACE ? TSB_OK : code;
    });
    py::bytes result = py::reinterpret_steal<py::bytes>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length)));
    if (!result) {
        throw py::error_already_set();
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

py::object text_or_none(const std::optional<std::string>& text) {
    return text ? py::object(py::str(*text)) : py::object(py::none());
}

// A digest, or nothing where the file has none for that part.
int digest_into(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                std::optional<std::string>& slot) {
    const char* hex = nullptr;
    const int code = tsb_get_digest(file, kind, index, sub, &hex);
    if (code == TSB_OK) {
        slot = hex;
    } else if (code != TSB_E_ABSENT) {
        return code;
    }
    return TSB_OK;
}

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

py::list problem_tuples(const std::vector<ProblemInfo>& list) {
    py::list result;
    for (const ProblemInfo& problem : list) {
        result.append(
            py::make_tuple(problem.offset, text_of(problem.id), text_of(problem.message)));
    }
    return result;
}

}  // namespace

void bind_file_handle(py::module_& module) {
    py::class_<Handle>(module, "Handle",
                       "One libtsb file handle (low level; use tsb.open). Every call takes "
                       "the handle's lock and runs without the GIL.")
        .def(py::init<>())
        .def(
            "open_path",
            [](Handle& handle, const py::bytes& path) {
                std::string name = path;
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
                ByteView view(data);
                handle.locked([&](tsb_file* file) -> int {
                    return tsb_open_memory(file, view.data(), view.size());
                });
            },
            py::arg("data"),
            "Opens a copy of the bytes of a buffer (bytes, bytearray, memoryview).")
        .def("close", &Handle::close, "Frees the handle; later calls raise StateError.")
        .def_property_readonly("closed", &Handle::closed, "Whether close() was called.")
        .def(
            "summary",
            [](Handle& handle) {
                tsb_summary summary{};
                handle.locked(
                    [&](tsb_file* file) -> int { return tsb_get_summary(file, &summary); });
                return py::make_tuple(summary.file_size, summary.plain != 0, summary.package_count,
                                      summary.packages_complete != 0, summary.packages_end,
                                      summary.has_trailer != 0, summary.trailer_offset,
                                      version_bytes(summary.packet_version));
            },
            "(file_size, plain, package_count, packages_complete, packages_end, has_trailer, "
            "trailer_offset, packet_version_raw)")
        .def(
            "packages",
            [](Handle& handle) {
                std::vector<PackageInfo> packages;
                handle.locked([&](tsb_file* file) -> int {
                    tsb_summary summary{};
                    if (const int code = tsb_get_summary(file, &summary); code != TSB_OK) {
                        return code;
                    }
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
                for (const PackageInfo& package : packages) {
                    py::list images;
                    for (const tsb_image& image : package.images) {
                        images.append(py::make_tuple(image.target_id, image.target_addr,
                                                     image.image_size, version_bytes(image.version),
                                                     image.data_offset, image.data_length,
                                                     image.chunk_index, image.whole != 0));
                    }
                    const tsb_package& info = package.info;
                    result.append(py::make_tuple(info.index, info.offset, info.length,
                                                 info.download_size, info.current_num,
                                                 info.total_num, info.flag, images));
                }
                return result;
            },
            "[(index, offset, length, download_size, current_num, total_num, flag, "
            "[(target_id, target_addr, image_size, version_raw, data_offset, data_length, "
            "chunk_index, whole)])]")
        .def(
            "read_image",
            [](Handle& handle, size_t package, size_t image) {
                return read_bytes(
                    handle, [&](tsb_file* file, void* dst, size_t capacity, size_t* length) {
                        return tsb_read_image(file, package, image, dst, capacity, length);
                    });
            },
            py::arg("package"), py::arg("image"), "The data of an image, without pad bytes.")
        .def(
            "weights",
            [](Handle& handle) -> py::object {
                tsb_weights weights{};
                bool present = true;
                handle.locked([&](tsb_file* file) -> int {
                    const int code = tsb_get_weights(file, &weights);
                    if (code == TSB_E_ABSENT) {
                        present = false;
                        return TSB_OK;
                    }
                    return code;
                });
                if (!present) {
                    return py::none();
                }
                return py::make_tuple(weights.chunk_count, weights.size,
                                      version_bytes(weights.version), weights.whole != 0);
            },
            "(chunk_count, size, version_raw, whole), or None without weights")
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
                        members[m].name = members[m].info.name;
                    }
                    return TSB_OK;
                });
                py::list result;
                for (const MemberInfo& member : members) {
                    result.append(py::make_tuple(py::bytes(member.name), member.info.size,
                                                 member.info.mode, member.info.data_offset,
                                                 member.info.readable != 0));
                }
                return result;
            },
            "[(name_raw, size, mode, data_offset, readable)]")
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
                    result.append(py::make_tuple(record.address, record.size, record.value));
                }
                return result;
            },
            "[(address, size, value)]")
        .def(
            "check",
            [](Handle& handle) {
                CheckInfo check;
                handle.locked([&](tsb_file* file) -> int {
                    int sound = 0;
                    if (const int code = tsb_check(file, &sound); code != TSB_OK) {
                        return code;
                    }
                    check.sound = sound != 0;
                    if (const int code = collect_problems(file, tsb_problem_count(file),
                                                          tsb_get_problem, check.problems);
                        code != TSB_OK) {
                        return code;
                    }
                    return collect_problems(file, tsb_warning_count(file), tsb_get_warning,
                                            check.warnings);
                });
                return py::make_tuple(check.sound, problem_tuples(check.problems),
                                      problem_tuples(check.warnings));
            },
            "(sound, [(offset, id, message)] problems, [(offset, id, message)] warnings)")
        .def(
            "digests",
            [](Handle& handle) {
                DigestInfo digests;
                handle.locked([&](tsb_file* file) -> int {
                    int code = digest_into(file, TSB_DIGEST_FILE, 0, 0, digests.file);
                    if (code == TSB_OK) {
                        code = digest_into(file, TSB_DIGEST_PACKAGE_SET, 0, 0, digests.package_set);
                    }
                    tsb_summary summary{};
                    if (code == TSB_OK) {
                        code = tsb_get_summary(file, &summary);
                    }
                    for (size_t k = 0; code == TSB_OK && k < summary.package_count; ++k) {
                        digests.packages.emplace_back();
                        digests.images.emplace_back();
                        code = digest_into(file, TSB_DIGEST_PACKAGE, k, 0, digests.packages.back());
                        tsb_package package{};
                        if (code == TSB_OK) {
                            code = tsb_get_package(file, k, &package);
                        }
                        for (size_t i = 0; code == TSB_OK && i < package.image_count; ++i) {
                            digests.images.back().emplace_back();
                            code = digest_into(file, TSB_DIGEST_IMAGE, k, i,
                                               digests.images.back().back());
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
                });
                py::list packages;
                py::list images;
                for (size_t k = 0; k < digests.packages.size(); ++k) {
                    packages.append(text_or_none(digests.packages[k]));
                    py::list of_package;
                    for (const auto& image : digests.images[k]) {
                        of_package.append(text_or_none(image));
                    }
                    images.append(of_package);
                }
                py::list members;
                for (const auto& member : digests.members) {
                    members.append(text_or_none(member));
                }
                return py::make_tuple(text_or_none(digests.file), text_or_none(digests.package_set),
                                      packages, images, text_or_none(digests.weights), members);
            },
            "(file, package_set, [package], [[image]], weights, [member]); None where absent");
}
