#include "tsb_diff_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "exit_status.h"
#include "json_report.h"
#include "scoped_resources.h"
#include "standard_output.h"
#include "text_escape.h"
#include "tsb_diff.h"
#include "tsb_diff_report.h"

namespace {

struct OpenFile {
    ScopedFd file{-1};
    std::vector<uint8_t> bytes;  // standard input, read whole
};

// More than any .tsb file holds (7 MiB of packages, a trailer of two members
// of at most 16 MiB each), so that a runaway pipe cannot fill the memory.
constexpr size_t kStandardInputLimit = 64u << 20;

// Reads standard input whole into bytes. Returns 0, or -1 with the reason.
int read_standard_input(std::vector<uint8_t>& bytes, std::string& error) {
    uint8_t piece[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return -1;
        }
        if (n == 0) {
            return 0;
        }
        if (bytes.size() + static_cast<size_t>(n) > kStandardInputLimit) {
            error = "more than 64 MiB, more than any .tsb file holds";
            return -1;
        }
        bytes.insert(bytes.end(), piece, piece + n);
    }
}

// Opens and reads one side. Returns 0, or -1 after one line on standard error.
int read_side(const std::string& path, OpenFile& file, ByteSource& source, DiffSide& side,
              SideDamage& damage) {
    const std::string shown = escape_text(path);
    std::string error;
    if (path == "-") {
        if (read_standard_input(file.bytes, error) != 0) {
            std::fprintf(stderr, "tsbinfo: -: %s\n", error.c_str());
            return -1;
        }
        source = byte_source_from_memory(file.bytes.data(), file.bytes.size());
    } else {
        file.file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (file.file.fd < 0) {
            std::fprintf(stderr, "tsbinfo: %s: cannot open: %s\n", shown.c_str(),
                         std::strerror(errno));
            return -1;
        }
        struct stat status {};
        if (fstat(file.file.fd, &status) != 0) {
            std::fprintf(stderr, "tsbinfo: %s: cannot examine: %s\n", shown.c_str(),
                         std::strerror(errno));
            return -1;
        }
        if (!S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(),
                         S_ISDIR(status.st_mode) ? "is a directory" : "not a regular file");
            return -1;
        }
        source.fd = file.file.fd;
        source.size = static_cast<uint64_t>(status.st_size);
    }
    // What --check would report comes first; the rest is compared as far as
    // it can be read.
    const InspectOutcome read = read_diff_side(source, side, damage);
    if (!read.ok()) {
        std::fprintf(stderr, "tsbinfo: %s: cannot compare: %s\n", shown.c_str(),
                     escape_controls(read.message).c_str());
        return -1;
    }
    return 0;
}

int compare(const InspectorOptions& options) {
    OpenFile file_a;
    OpenFile file_b;
    ByteSource source_a;
    ByteSource source_b;
    DiffSide side_a;
    DiffSide side_b;
    SideDamage damage_a;
    SideDamage damage_b;
    if (read_side(options.diff_a, file_a, source_a, side_a, damage_a) != 0 ||
        read_side(options.diff_b, file_b, source_b, side_b, damage_b) != 0) {
        return kExitUsage;
    }
    std::vector<Difference> differences;
    const InspectOutcome compared = diff_files(side_a, side_b, source_a, source_b, differences);
    if (!compared.ok()) {
        const bool a_failed = source_a.read_errno != 0;
        std::fprintf(stderr, "tsbinfo: %s: %s\n",
                     escape_text(a_failed ? options.diff_a : options.diff_b).c_str(),
                     compared.message.c_str());
        return kExitMachineFailure;
    }
    if (options.json) {
        const std::string text =
            json_text(diff_json(options.diff_a, options.diff_b, damage_a, damage_b, differences));
        std::fprintf(stdout, "%s\n", text.c_str());
    } else {
        print_diff_text(stdout, damage_a, damage_b, differences);
    }
    return differences.empty() ? kExitSound : kExitUnsound;
}

}  // namespace

int run_diff(const InspectorOptions& options) {
    return end_standard_output(compare(options), kExitMachineFailure);
}
