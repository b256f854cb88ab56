#include "inspector_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract.h"
#include "json_report.h"
#include "text_escape.h"
#include "text_report.h"
#include "tsb_check.h"
#include "tsb_reader.h"

namespace {

using ull = unsigned long long;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

void print_problems(FILE* out, const char* prefix, const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) {
        std::fprintf(out, "%soffset %llu (0x%llX): %s\n", prefix, static_cast<ull>(problem.offset),
                     static_cast<ull>(problem.offset), problem.message.c_str());
    }
}

}  // namespace

int run_inspector(const InspectorOptions& options) {
    const std::string shown = escape_text(options.file);
    FdCloser file;
    file.fd = open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot open: %s\n", shown.c_str(), std::strerror(errno));
        return kExitMachineFailure;
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot examine: %s\n", shown.c_str(),
                     std::strerror(errno));
        return kExitMachineFailure;
    }
    if (S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: is a directory\n", shown.c_str());
        return kExitUnsound;
    }
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: not a regular file\n", shown.c_str());
        return kExitUnsound;
    }
    ByteSource source;
    source.fd = file.fd;
    source.size = static_cast<uint64_t>(status.st_size);

    TsbModel model;
    read_tsb(source, model);
    const bool readable = tsb_readable(model);

    CheckResult check;
    check_tsb(source, model, check);
    if (!check.machine_failure.empty()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), check.machine_failure.c_str());
        return kExitMachineFailure;
    }
    int exit_status = kExitSound;
    if (options.json) {
        const std::string text = json_text(json_report(options.file, model, check));
        std::fprintf(stdout, "%s\n", text.c_str());
        if (options.check ? !check.sound() : !readable) {
            exit_status = kExitUnsound;
        }
    } else if (options.check) {
        print_problems(stdout, "", check.problems);
        print_problems(stdout, "warning: ", check.warnings);
        if (check.sound()) {
            std::fprintf(stdout, "%s: sound\n", shown.c_str());
        } else {
            std::fprintf(stdout, "%s: %zu problem%s\n", shown.c_str(), check.problems.size(),
                         check.problems.size() == 1 ? "" : "s");
            exit_status = kExitUnsound;
        }
    } else if (!options.extract) {
        print_text_report(stdout, options.file, model);
        if (!readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    }

    if (options.extract) {
        ExtractReport report;
        const int extracted =
            extract_tsb(source, model, options.extract_dir, check.sound(), report);
        for (const std::string& line : report.written) {
            std::fprintf(stdout, "wrote %s\n", escape_text(line).c_str());
        }
        std::fflush(stdout);
        for (const std::string& warning : report.warnings) {
            std::fprintf(stderr, "tsbinfo: warning: %s\n", warning.c_str());
        }
        // Without --check the reader's findings are not shown yet; what could
        // not be read also makes the exit status 1.
        if (!options.check && !readable) {
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
        if (extracted != 0) {
            std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), report.error.c_str());
            return kExitUnsound;
        }
        if (report.commands_ready) {
            std::fprintf(stdout, "rebuild with:\n  %s\n", report.vendrak_command.c_str());
            std::fprintf(stdout, "or from the package file with:\n  %s\n",
                         report.ostrel_command.c_str());
        }
    }
    return exit_status;
}
