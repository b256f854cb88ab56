/*
 * Runs one inspection: the file is opened, read into a model and checked, and then reported as
 * JSON, check lines or text, or extracted. Reading and checking happen in every mode, and the
 * options decide only what is shown and which finding sets the exit status. Standard output is
 * closed exactly once, so that a failed write can still change the status: an extraction closes it
 * before it commits its files, and otherwise run_inspector does so through finish_output.
 */
#include "inspector_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "extract.h"
#include "json_report.h"
#include "staged_output.h"
#include "standard_output.h"
#include "text_escape.h"
#include "text_report.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_reader.h"

namespace {

using ull = unsigned long long;

// Closes the descriptor on every way out of inspect. It must not be copied, or the same descriptor
// would be closed twice.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Prints one line per problem with its offset in decimal and hex, such as "offset 4096 (0x1000)",
// after the prefix as given.
void print_problems(FILE* out, const char* prefix, const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) {
        std::fprintf(out, "%soffset %llu (0x%llX): %s\n", prefix, static_cast<ull>(problem.offset),
                     static_cast<ull>(problem.offset), problem.message.c_str());
    }
}

// Extracts into options.extract_dir, prints what was written and the rebuild
// commands, and gives the files their names only once standard output has
// taken all of it and is closed (output_closed). Returns the exit status.
int extract_and_report(const InspectorOptions& options, const ByteSource& source,
                       const struct stat& input, const TsbModel& model, const CheckResult& check,
                       bool& output_closed) {
    const std::string shown = escape_text(options.file);
    OutputDirectory dir;
    dir.path = options.extract_dir;
    dir.force = options.force;
    // The identity of the open input lets the output steps recognise it under another name and
    // refuse to replace it.
    dir.input_dev = input.st_dev;
    dir.input_ino = input.st_ino;
    ExtractReport report;
    if (extract_tsb(source, model, check.sound(), dir, report) != 0) {
        discard_staged_files(dir);
        std::fprintf(stderr, "tsbinfo: %s\n", escape_controls(report.error).c_str());
        return kExitUnsound;
    }
    // The lines show the final names although the files do not have them yet; a later failure is
    // reported on standard error and by the exit status.
    for (const StagedFile& file : dir.files) {
        std::fprintf(stdout, "wrote %s (%llu bytes)\n",
                     escape_text(staged_path(dir, file.name)).c_str(),
                     static_cast<ull>(file.written));
    }
    if (report.commands_ready) {
        // The Ostrel command is printed either way; a Vendrak problem only takes the Vendrak
        // command away and gives the reason instead.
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
    // Set before the attempt, so that run_inspector does not close the stream a second time even
    // when this close fails.
    output_closed = true;
    // If the list and the commands did not reach their reader, the staged files are dropped rather
    // than put in place unannounced.
    if (close_standard_output(error) != 0) {
        discard_staged_files(dir);
        std::fprintf(stderr, "tsbinfo: %s\n", error.c_str());
        return kExitUnsound;
    }
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "tsbinfo: warning: %s\n", escape_controls(warning).c_str());
    }
    if (commit_staged_files(dir, error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s\n", escape_controls(error).c_str());
        return kExitUnsound;
    }
    // Tested after the commit: the intact images of a damaged input stay in the directory, and
    // only the exit status and this message tell of the damage.
    if (!report.damage.empty()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(),
                     escape_controls(report.damage).c_str());
        return kExitUnsound;
    }
    return kExitSound;
}

}  // namespace

// Does what run_inspector does, except that standard output is left open
// unless output_closed says it was closed.
int inspect(const InspectorOptions& options, bool& output_closed) {
    // The escaped name is for messages only; the file is opened by the name as given.
    const std::string shown = escape_text(options.file);
    FdCloser file;
    // Without O_NONBLOCK a FIFO would block here before it could be turned
    // away as not a regular file; for a regular file it changes nothing.
    file.fd = open(options.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot open: %s\n", shown.c_str(), std::strerror(errno));
        return kExitMachineFailure;
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the type, size and identity belong to the very
    // file that is read even if the name changes hands meanwhile.
    if (fstat(file.fd, &status) != 0) {
        std::fprintf(stderr, "tsbinfo: %s: cannot examine: %s\n", shown.c_str(),
                     std::strerror(errno));
        return kExitMachineFailure;
    }
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: is a directory\n", shown.c_str());
        return kExitUnsound;
    }
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "tsbinfo: %s: not a regular file\n", shown.c_str());
        return kExitUnsound;
    }
    ByteSource source;
    // The source uses the descriptor that FdCloser owns, so it is valid only as long as file
    // lives.
    source.fd = file.fd;
    source.size = static_cast<uint64_t>(status.st_size);

    TsbModel model;
    read_tsb(source, model);
    const bool readable = tsb_readable(model);

    CheckResult check;
    check_tsb(source, model, check);
    // A failure of the machine says nothing about the file, so the run ends here before any
    // verdict or report is printed.
    if (!check.machine_failure.empty()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), check.machine_failure.c_str());
        return kExitMachineFailure;
    }
    // The digests cost a pass over the file: only the reports show them.
    TsbDigests digests;
    std::string digest_error;
    // Runs for --json, with or without --check, and for the plain text report; --check or
    // --extract without --json skips it.
    if ((options.json || (!options.check && !options.extract)) &&
        digest_tsb(source, model, digests, digest_error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), digest_error.c_str());
        return kExitMachineFailure;
    }
    int exit_status = kExitSound;
    if (options.json) {
        const std::string text = json_text(json_report(options.file, model, check, digests));
        std::fprintf(stdout, "%s\n", text.c_str());
        // Without --check only readability counts, so a file that is readable but breaks a rule is
        // still shown with kExitSound.
        if (options.check ? !check.sound() : !readable) {
            exit_status = kExitUnsound;
        }
    } else if (options.check) {
        print_problems(stdout, "", check.problems);
        print_problems(stdout, "warning: ", check.warnings);
        if (check.sound()) {
            std::fprintf(stdout, "%s: sound\n", shown.c_str());
        } else {
            // The number covers the problems alone; warnings were printed above but are not
            // counted.
            std::fprintf(stdout, "%s: %zu problem%s\n", shown.c_str(), check.problems.size(),
                         check.problems.size() == 1 ? "" : "s");
            exit_status = kExitUnsound;
        }
    } else if (!options.extract) {
        print_text_report(stdout, options.file, model, check, digests);
        if (!readable) {
            // Flushed first so that the report comes before the problems when both streams go to
            // the same place.
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    }

    // Comes after the check output, so with --check those lines are already in the stream that the
    // extraction closes.
    if (options.extract) {
        const int extracted =
            extract_and_report(options, source, status, model, check, output_closed);
        // Only a failure overwrites the status: after a check that found the file unsound, a
        // successful extraction must not turn it back to kExitSound.
        if (extracted != kExitSound) {
            exit_status = extracted;
        }
        // Without --check the reader's findings are not shown yet; what could
        // not be read also makes the exit status 1.
        if (!options.check && !readable) {
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    }
    return exit_status;
}

int run_inspector(const InspectorOptions& options) {
    bool output_closed = false;
    const int status = inspect(options, output_closed);
    // When the extraction closed the stream, its result is already part of the status.
    return output_closed ? status : finish_output(status);
}

int finish_output(int status) {
    std::string error;
    if (close_standard_output(error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s\n", error.c_str());
        // A bad command line keeps its own status; any other status, kExitSound included, becomes
        // kExitUnsound when the output could not be written.
        return status == kExitUsage ? kExitUsage : kExitUnsound;
    }
    return status;
}
