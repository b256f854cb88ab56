/*
 * Carries a packager or converter call from Python to libtsb and its result back. The bound
 * functions turn their Python arguments into C++ strings and numbers, then hand run a callable
 * that applies them to a new build handle. The GIL is released while the handle is in use, so
 * messages, output and failure are gathered in C++ objects and become Python objects afterwards. A
 * failed step skips the ones after it, and its code ends as an exception that carries the messages
 * printed so far.
 */
#include "build_runs.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error_raise.h"
#include "input_errno.h"
#include "text.h"
#include "tsb.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A file name handed in as bytes of the file system's encoding.
using Name = std::optional<std::string>;

// The pointer belongs to the string inside name, so name must outlive the call it is passed to. No
// name gives null and an empty name gives "", so the two stay distinct.
const char* c_name(const Name& name) {
    return name ? name->c_str() : nullptr;
}

Name name_of(const py::object& object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    std::string name = py::cast<py::bytes>(object);
    // Names travel on as C strings, which end at the first zero byte: the rest of the name would
    // be dropped and another file meant.
    if (name.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte in a name");
    }
    return name;
}

// An input handed in as ("path", name bytes) or ("data", content bytes).
struct Input {
    bool is_data = false;
    std::string bytes;
};

// Content goes on with its length and may hold zero bytes, so the zero check applies to names
// alone. A first element other than "data" is taken as a path.
std::optional<Input> input_of(const py::object& object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    const auto pair = py::cast<py::tuple>(object);
    const bool is_data = py::cast<std::string>(pair[0]) == "data";
    Input input{is_data, py::cast<std::string>(py::cast<py::bytes>(pair[1]))};
    if (!is_data && input.bytes.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte in a name");
    }
    return input;
}

struct ImageEntry {
    Input input;
    uint32_t target_id;
    uint32_t target_addr;
    Name version;
};

// What a run printed, kept in order while it runs (no Python is called from
// inside the run) and handed over once it ends.
struct Messages {
    std::vector<std::pair<int, std::string>> lines;
};

// Runs while the GIL is released, so it touches C++ data alone. context is the Messages that run
// registered; text is copied by its length, so nothing here relies on a closing zero byte.
void keep_message(void* context, int stream, const char* text, size_t length) {
    static_cast<Messages*>(context)->lines.emplace_back(stream, std::string(text, length));
}

// Frees the build handle on every path.
struct BuildHandle {
    tsb_build* build = tsb_build_new();
    BuildHandle() = default;
    BuildHandle(const BuildHandle&) = delete;
    BuildHandle& operator=(const BuildHandle&) = delete;
    ~BuildHandle() { tsb_build_free(build); }
};

// Runs the steps on a new handle without the GIL; returns {"output": the
// built bytes (None for a file written), "messages": [Message fields]}, or
// raises the run's error with the messages on it. A parameter file the
// system cannot open (input_path, "" for none) is the cause of the run's
// failure: the error is the input error for its errno, naming the file (the
// packager says only "file open failed").
template <class Steps>
py::dict run(Steps&& steps, bool in_memory, const std::string& input_path = "") {
    // Declared outside the block because the build reaches messages through a pointer, and all
    // three are read after the handle is gone.
    Messages messages;
    Failure failure;
    std::string output;
    {
        // Declared before the handle, so destroyed after it: the build is freed while the GIL is
        // still released. No Python object may be created, copied or dropped in this block.
        py::gil_scoped_release released;
        BuildHandle handle;
        if (handle.build == nullptr) {
            failure = failure_of(TSB_E_NOMEM, nullptr);
        } else {
            int code = tsb_build_set_messages(handle.build, keep_message, &messages);
            if (code == TSB_OK) {
                code = steps(handle.build);
            }
            if (code == TSB_OK && in_memory) {
                const void* data = nullptr;
                size_t size = 0;
                code = tsb_build_output(handle.build, &data, &size);
                if (code == TSB_OK) {
                    // Copied while the handle lives, so the result does not depend on the build's
                    // memory afterwards.
                    output.assign(static_cast<const char*>(data), size);
                }
            }
            if (code != TSB_OK) {
                // failure_of copies the error text, so it has to be called before the handle is
                // freed at the end of this block.
                failure = failure_of(code, tsb_build_error(handle.build));
            }
        }
        // Tried after a failure of whatever code. An errno found for the path replaces the code
        // and message; 0 leaves the run's own failure as it was. If "/w/p.txt" does not exist, the
        // message becomes "/w/p.txt: cannot open: " and the system's text for that errno.
        if (failure.code != TSB_OK && !input_path.empty()) {
            if (const int found = path_errno(input_path); found != 0) {
                failure.code = TSB_E_INPUT;
                failure.message = input_path + ": cannot open: " + std::strerror(found);
                failure.os_errno = found;
                failure.filename = input_path;
            }
        }
    }
    // The GIL is held again from here on. The list is built before the failure check because a
    // failed run hands over its messages too.
    py::list lines;
    for (const auto& [stream, text] : messages.lines) {
        lines.append(py::dict("stream"_a = stream, "text"_a = text_of(text)));
    }
    if (failure.code != TSB_OK) {
        raise_failure(failure, lines);
    }
    py::object built = in_memory ? py::object(py::bytes(output)) : py::object(py::none());
    return py::dict("output"_a = built, "messages"_a = lines);
}

// The path whose errno explains a failed run: the name as the run took it,
// under the base folder when relative.
std::string errno_path(const std::optional<Input>& input, const Name& base_dir) {
    // Content has no path to look at; the empty string makes run skip the errno check.
    if (!input || input->is_data) {
        return "";
    }
    // With the base folder "/w", "p.txt" becomes "/w/p.txt" and "/p.txt" stays as it is. An empty
    // name is not joined, or it would turn into "/w/", the folder itself.
    if (base_dir && !input->bytes.empty() && input->bytes[0] != '/') {
        return *base_dir + "/" + input->bytes;
    }
    return input->bytes;
}

// Applies the settings in order and returns the first code that is not TSB_OK; what was not given
// is left unset on the build. run_build passes no base folder, having set it itself, and
// run_convert passes no version.
int set_common(tsb_build* build, const Name& base_dir, const std::optional<Input>& network_info,
               const Name& version) {
    int code = TSB_OK;
    if (base_dir) {
        code = tsb_build_set_base_dir(build, base_dir->c_str());
    }
    if (code == TSB_OK && network_info) {
        code = network_info->is_data
                   ? tsb_build_set_network_info_data(build, network_info->bytes.data(),
                                                     network_info->bytes.size())
                   : tsb_build_set_network_info(build, network_info->bytes.c_str());
    }
    if (code == TSB_OK && version) {
        code = tsb_build_set_version(build, version->c_str());
    }
    return code;
}

}  // namespace

// Both functions read their Python arguments before calling run, since the steps execute without
// the GIL. The callables capture locals by reference, which works because run has finished with
// them when it returns.
void bind_build_runs(py::module_& module) {
    module.def(
        "run_build",
        [](const py::object& params, const py::list& images, const py::object& network_info,
           const py::object& version, const py::object& output, const py::object& base_dir) {
            const std::optional<Input> params_input = input_of(params);
            std::vector<ImageEntry> entries;
            // Each image a dict of path, target_id, target_addr and version,
            // its numbers already checked for range by the package.
            for (const py::handle item : images) {
                const auto entry = py::cast<py::dict>(item);
                std::optional<Input> input = input_of(entry["path"]);
                if (!input) {
                    throw py::value_error("an image needs a path");
                }
                // The casts throw for a number that does not fit 32 unsigned bits, before a build
                // handle exists.
                entries.push_back(ImageEntry{*input, py::cast<uint32_t>(entry["target_id"]),
                                             py::cast<uint32_t>(entry["target_addr"]),
                                             name_of(entry["version"])});
            }
            const std::optional<Input> network_input = input_of(network_info);
            const Name version_text = name_of(version);
            const Name output_name = name_of(output);
            const Name base_name = name_of(base_dir);
            // Cleared when the base folder is refused: that is then the fault.
            std::string params_path = errno_path(params_input, base_name);
            // run holds params_path by reference, so clearing it inside the steps is seen by the
            // errno check that follows them.
            return run(
                [&](tsb_build* build) -> int {
                    if (base_name) {
                        const int base_code = tsb_build_set_base_dir(build, base_name->c_str());
                        if (base_code != TSB_OK) {
                            params_path.clear();
                            return base_code;
                        }
                    }
                    int code = set_common(build, std::nullopt, network_input, version_text);
                    if (code == TSB_OK && params_input) {
                        code = params_input->is_data
                                   ? tsb_build_set_parameter_data(build, params_input->bytes.data(),
                                                                  params_input->bytes.size())
                                   : tsb_build_set_parameter_file(build,
                                                                  params_input->bytes.c_str());
                    }
                    for (size_t i = 0; code == TSB_OK && i < entries.size(); ++i) {
                        const ImageEntry& entry = entries[i];
                        code = entry.input.is_data
                                   ? tsb_build_add_image_data(
                                         build, entry.input.bytes.data(), entry.input.bytes.size(),
                                         entry.target_id, entry.target_addr, c_name(entry.version))
                                   : tsb_build_add_image(build, entry.input.bytes.c_str(),
                                                         entry.target_id, entry.target_addr,
                                                         c_name(entry.version));
                    }
                    // Without an output name the build gets null here, and the same missing name
                    // makes run fetch the bytes from memory.
                    return code == TSB_OK ? tsb_build_run(build, c_name(output_name)) : code;
                },
                !output_name, params_path);
        },
        py::arg("params"), py::arg("images"), py::arg("network_info"), py::arg("version"),
        py::arg("output"), py::arg("base_dir"),
        "Runs the packager; inputs as (\"path\" or \"data\", bytes) or None, names as bytes "
        "or None. Returns {\"output\": bytes or None, "
        "\"messages\": [{\"stream\", \"text\"}]}.");
    module.def(
        "run_convert",
        [](const py::object& package_file, const py::object& network_info,
           const py::object& output, const py::object& base_dir) {
            const std::optional<Input> package_input = input_of(package_file);
            const std::optional<Input> network_input = input_of(network_info);
            const Name output_name = name_of(output);
            const Name base_name = name_of(base_dir);
            if (!package_input) {
                throw py::value_error("convert needs a package file");
            }
            // No path is passed to run, so a failed conversion keeps the code and text the library
            // gave.
            return run(
                [&](tsb_build* build) -> int {
                    const int code = set_common(build, base_name, network_input, std::nullopt);
                    if (code != TSB_OK) {
                        return code;
                    }
                    return package_input->is_data
                               ? tsb_build_convert_data(build, package_input->bytes.data(),
                                                        package_input->bytes.size(),
                                                        c_name(output_name))
                               : tsb_build_convert(build, package_input->bytes.c_str(),
                                                   c_name(output_name));
                },
                !output_name);
        },
        py::arg("package_file"), py::arg("network_info"), py::arg("output"), py::arg("base_dir"),
        "Runs the converter; inputs as (\"path\" or \"data\", bytes) or None, names as bytes "
        "or None. Returns {\"output\": bytes or None, "
        "\"messages\": [{\"stream\", \"text\"}]}.");
}
