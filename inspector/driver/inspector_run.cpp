#include "inspector_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "extract.h"
#include "json_report.h"
#include "network_info_text.h"
#include "sbom_document.h"
#include "scoped_resources.h"
#include "staged_output.h"
#include "standard_output.h"
#include "text_escape.h"
#include "text_report.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_reader.h"

namespace {

using ull = unsigned long long;

void print_problems(FILE* out, const char* prefix, const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) {
        std::fprintf(out, "%soffset %llu (0x%llX): %s\n", prefix, static_cast<ull>(problem.offset),
                     static_cast<ull>(problem.offset), problem.message.c_str());
    }
}

// Standard input is read whole, so it is taken only up to the size of the
// largest file tsbinfo reads: 8 MiB of packages and a trailer of 16 MiB.
constexpr uint64_t kStandardInputLimit = (uint64_t{8} << 20) + kNetworkInfoMaxSize;

// What the report and the check say of a plain package file.
constexpr char kPlainFileNote[] = "plain package file (.lvq): no trailer";

// One FILE argument, open for reading.
struct Input {
    ScopedFd file{-1};
    std::vector<uint8_t> bytes;  // standard input, held whole
    ByteSource source;
    struct stat status {};
};

// Opens the file at path, or reads standard input for "-". Returns
// kExitSound, or the exit status after its message.
int open_input(const std::string& path, Input& input) {
    const std::string shown = escape_text(path);
    if (path == "-") {
        // The file being read, for --extract never to replace it.
        if (fstat(STDIN_FILENO, &input.status) != 0) {
            input.status = {};
        }
        // A directory cannot be read as a file, named or on standard input:
        // the same message and status either way.
        if (S_ISDIR(input.status.st_mode)) {
            std::fprintf(stderr, "tsbinfo: -: is a directory\n");
            return kExitUnsound;
        }
        int error_number = 0;
        if (read_to_end(STDIN_FILENO, kStandardInputLimit, input.bytes, error_number) != 0) {
            if (error_number != 0) {
                std::fprintf(stderr, "tsbinfo: -: cannot read standard input: %s\n",
                             std::strerror(error_number));
                return kExitMachineFailure;
            }
            std::fprintf(stderr,
                         "tsbinfo: -: standard input holds more than %llu bytes, more than a "
                         ".tsb file can (8 MiB of packages and a trailer of 16 MiB); it is not "
                         "read\n",
                         static_cast<ull>(kStandardInputLimit));
            return kExitUnsound;
        }
        input.source = byte_source_from_memory(input.bytes.data(), input.bytes.size());
        return kExitSound;
    }
    // Without O_NONBLOCK a FIFO would block here before it could be turned
    // away as not a regular file; for a regular file it changes nothing.
    input.file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input.file.fd < 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot open: %s\n", shown.c_str(), std::strerror(errno));
        return kExitMachineFailure;
    }
    if (fstat(input.file.fd, &input.status) != 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot examine: %s\n", shown.c_str(),
                     std::strerror(errno));
        return kExitMachineFailure;
    }
    if (S_ISDIR(input.status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: is a directory\n", shown.c_str());
        return kExitUnsound;
    }
    if (!S_ISREG(input.status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: not a regular file\n", shown.c_str());
        return kExitUnsound;
    }
    input.source.fd = input.file.fd;
    input.source.size = static_cast<uint64_t>(input.status.st_size);
    return kExitSound;
}

// Extracts into options.extract_dir, prints what was written and the rebuild
// commands, and gives the files their names only once standard output has
// taken all of it and is closed (output_closed). Returns the exit status.
int extract_and_report(const InspectorOptions& options, const std::string& path, const Input& input,
                       const TsbModel& model, const CheckResult& check, bool& output_closed) {
    const std::string shown = escape_text(path);
    OutputDirectory dir;
    dir.path = options.extract_dir;
    dir.force = options.force;
    dir.input_dev = input.status.st_dev;
    dir.input_ino = input.status.st_ino;
    ExtractReport report;
    std::optional<uint32_t> only_target;
    if (options.target) {
        only_target = options.target_id;
    }
    const InspectOutcome extracted = extract_tsb(input.source, model, check.sound(),
                                                 check.layout_problem, dir, report, only_target);
    if (!extracted.ok()) {
        discard_staged_files(dir);
        // A fault of the input names the file; one of the directory names
        // its own path. Either way nothing was extracted: status 1.
        if (extracted.kind == FaultKind::Input) {
            std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(),
                         escape_controls(extracted.message).c_str());
        } else {
            std::fprintf(stderr, "tsbinfo: %s\n", escape_controls(extracted.message).c_str());
        }
        return kExitUnsound;
    }
    for (const GroupFile& file : dir.group.files) {
        std::fprintf(stdout, "wrote %s (%llu bytes)\n",
                     escape_text(staged_path(dir, file.name)).c_str(),
                     static_cast<ull>(file.written));
    }
    if (report.commands_ready) {
        if (report.network_info_needed) {
            std::fprintf(stdout,
                         "the file carries no network_info.txt: set NETWORK_INFO to the "
                         "absolute path of the one to build with; the commands refuse to run "
                         "without it\n");
        }
        if (report.vendrak_problem.empty()) {
            std::fprintf(stdout, "rebuild with:\n  %s\n", report.vendrak_command.c_str());
            std::fprintf(stdout, "or from the package file with:\n  %s\n",
                         report.ostrel_command.c_str());
        } else {
            std::fprintf(stdout, "Vendrak would not rebuild this file: %s\n",
                         escape_controls(report.vendrak_problem).c_str());
            std::fprintf(stdout, "rebuild from the package file with:\n  %s\n",
                         report.ostrel_command.c_str());
        }
    }
    std::string error;
    output_closed = true;
    if (close_standard_output(error) != 0) {
        discard_staged_files(dir);
        std::fprintf(stderr, "tsbinfo: %s\n", error.c_str());
        return kExitUnsound;
    }
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "tsbinfo: warning: %s\n", escape_controls(warning).c_str());
    }
    const InspectOutcome committed = commit_staged_files(dir);
    if (!committed.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", escape_controls(committed.message).c_str());
        return kExitUnsound;
    }
    if (!report.damage.empty()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(),
                     escape_controls(report.damage).c_str());
        return kExitUnsound;
    }
    return kExitSound;
}

// Runs the actions the options ask for on one file, open as input. With
// documents, the JSON document is added there instead of printed.
int inspect_input(const InspectorOptions& options, const std::string& path, const Input& input,
                  nlohmann::json* documents, bool& output_closed) {
    const std::string shown = escape_text(path);
    const ByteSource& source = input.source;

    TsbModel model;
    read_tsb(source, model);
    const bool readable = tsb_readable(model);

    CheckResult check;
    check_tsb(source, model, check);
    if (!check.fault.ok()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), check.fault.message.c_str());
        return kExitMachineFailure;
    }
    // The digests cost a pass over the file: only the reports show them.
    TsbDigests digests;
    if (options.json || (!options.check && !options.extract)) {
        const InspectOutcome digested = digest_tsb(source, model, digests);
        if (!digested.ok()) {
            std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), digested.message.c_str());
            return kExitMachineFailure;
        }
    }
    int exit_status = kExitSound;
    if (options.sbom) {
        // What can be read, and the reader's findings as the report gives them.
        std::fprintf(stdout, "%s\n", json_text(sbom_document(path, model, digests)).c_str());
        if (!readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    } else if (options.json) {
        nlohmann::json document = json_report(path, model, check, digests);
        if (documents != nullptr) {
            documents->push_back(std::move(document));
        } else {
            std::fprintf(stdout, "%s\n", json_text(document).c_str());
        }
        if (options.check ? !check.sound() : !readable) {
            exit_status = kExitUnsound;
        }
    } else if (options.check) {
        print_problems(stdout, "", check.problems);
        print_problems(stdout, "warning: ", check.warnings);
        const std::string note = model.plain ? std::string(" (") + kPlainFileNote + ")" : "";
        if (check.sound()) {
            std::fprintf(stdout, "%s: sound%s\n", shown.c_str(), note.c_str());
        } else {
            std::fprintf(stdout, "%s: %zu problem%s%s\n", shown.c_str(), check.problems.size(),
                         check.problems.size() == 1 ? "" : "s", note.c_str());
            exit_status = kExitUnsound;
        }
    } else if (!options.extract) {
        if (model.plain) {
            std::fprintf(stdout, "%s\n", kPlainFileNote);
        }
        print_text_report(stdout, path, model, check, digests);
        if (!readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    }

    if (options.extract) {
        // Without --check the reader's findings are not shown yet; they come
        // first, so that the last line names what could not be recovered.
        // What could not be read also makes the exit status 1.
        if (!options.check && !readable) {
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
        const int extracted = extract_and_report(options, path, input, model, check, output_closed);
        exit_status = std::max(exit_status, extracted);
    }
    return exit_status;
}

// Runs the actions the options ask for on the file at path ("-": standard
// input).
int inspect(const InspectorOptions& options, const std::string& path, nlohmann::json* documents,
            bool& output_closed) {
    Input input;
    const int opened = open_input(path, input);
    if (opened != kExitSound) {
        return opened;
    }
    return inspect_input(options, path, input, documents, output_closed);
}

}  // namespace

int report_source(const InspectorOptions& options, const std::string& name,
                  const ByteSource& source) {
    Input input;
    input.source = source;
    bool output_closed = false;
    const int status = inspect_input(options, name, input, nullptr, output_closed);
    return output_closed ? status : finish_output(status);
}

int run_inspector(const InspectorOptions& options) {
    bool output_closed = false;
    const bool several = options.files.size() > 1;
    // Of several files, --json prints one array of their documents.
    nlohmann::json documents = nlohmann::json::array();
    int worst = kExitSound;
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        if (several && !options.json) {
            std::fprintf(stdout, "%s==> %s <==\n", i == 0 ? "" : "\n", escape_text(path).c_str());
        }
        const int status =
            inspect(options, path, several && options.json ? &documents : nullptr, output_closed);
        worst = std::max(worst, status);
        if (several && !options.json) {
            // Keeps each file's lines on standard output ahead of the next
            // file's messages on standard error.
            std::fflush(stdout);
        }
    }
    if (several && options.json) {
        std::fprintf(stdout, "%s\n", json_text(documents).c_str());
    }
    return output_closed ? worst : finish_output(worst);
}

int finish_output(int status) {
    return end_standard_output(status, status == kExitUsage ? kExitUsage : kExitUnsound);
}
