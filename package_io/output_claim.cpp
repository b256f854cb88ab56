#include "output_claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the file described by output is one of the inputs. Only a regular
// file can lose data this way: writing to a device or a pipe destroys nothing.
bool is_an_input(const struct stat& output, const RunInputs& inputs) {
    if (!S_ISREG(output.st_mode)) {
        return false;
    }
    for (size_t i = 0; i < inputs.count; ++i) {
        struct stat input {};
        if (::stat(inputs.paths[i], &input) == 0 && same_file(input, output)) {
            return true;
        }
    }
    return false;
}

RunStatus refuse(const char* path) {
    std::fprintf(stderr, "error: output file %s is also an input file\n", path);
    return RunStatus::ParameterError;
}

}  // namespace

void add_run_input(RunInputs& inputs, const char* path) {
    if (path != nullptr && path[0] != '\0' && inputs.count < kMaxRunInputs) {
        inputs.paths[inputs.count++] = path;
    }
}

RunStatus claim_output_file(const char* path, const RunInputs& inputs, ScopedFd& held) {
    // No O_TRUNC: the file is emptied only by the first write, once the lock
    // is held, so a run waiting here never cuts into another run's output.
    ScopedFd output(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (output.fd < 0) {
        // An input that cannot be opened for writing (a read-only file) is
        // still named as what it is.
        struct stat existing {};
        if (::stat(path, &existing) == 0 && is_an_input(existing, inputs)) {
            return refuse(path);
        }
        std::fprintf(stderr, "error: fopen %s\n", path);
        return RunStatus::InternalError;
    }
    struct stat status {};
    if (::fstat(output.fd, &status) != 0) {
        std::fprintf(stderr, "error: fstat\n");
        return RunStatus::InternalError;
    }
    if (is_an_input(status, inputs)) {
        return refuse(path);
    }
    // A lock per open file: the run's own later opens of the path (each
    // package, the trailer) neither take nor drop it. Only a regular file can
    // end up mixed; a device such as /dev/null is written unlocked. Where the
    // file system has no locks the run goes on as it would without them.
    if (S_ISREG(status.st_mode)) {
        while (::flock(output.fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    held.reset();
    held.fd = output.fd;
    output.fd = -1;
    return RunStatus::Ok;
}
