/*
 * Computes SHA-256 digests of files, from descriptors already open or from paths. Both routes end
 * in one read loop, sha256_of_descriptor, which reports a failed read as a Machine fault. The
 * snapshot route keeps such a failure in the entry and goes on to the next input, while the path
 * route first checks the file's type and size and turns the failure into an Input fault.
 */
#include "run_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "scoped_resources.h"
#include "sha256.h"

InspectOutcome digest_run_inputs(const InputSnapshot& snapshot, std::vector<ReadInput>& inputs) {
    inputs.clear();
    try {
        for (unsigned i = 0; i < snapshot.count; ++i) {
            const SnapshotInput& input = snapshot.inputs[i];
            ReadInput read;
            read.path = input.path;
            (void)sha256_of_descriptor(input.fd, read.sha256, read.error);
            inputs.push_back(std::move(read));
        }
    } catch (const std::bad_alloc&) {
        return machine_fault(kOutOfMemory);
    }
    return outcome_ok();
}

InspectOutcome sha256_of_descriptor(int fd, std::string& hex, int& error) {
    hex.clear();
    error = 0;
    Sha256 digest;
    sha256_start(digest);
    static constexpr size_t kBlock = 1 << 16;
    uint8_t block[kBlock];
    for (off_t offset = 0;;) {
        // pread leaves the descriptor's own position alone, so earlier reads through fd do not
        // matter. A short read is fine: 70000 bytes may come as 65536, then 4464, then 0 at offset
        // 70000.
        const ssize_t got = ::pread(fd, block, kBlock, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved at once, since building the message may change errno.
            error = errno;
            return machine_fault(std::string("cannot read: ") + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        sha256_add(digest, block, static_cast<size_t>(got));
        offset += got;
    }
    // Set only on success, so an empty hex marks a failed hashing; make_provenance tests for that.
    hex = sha256_finish(digest);
    return outcome_ok();
}

namespace {

const char* kind_of(mode_t mode) {
    return S_ISDIR(mode)    ? "a directory"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a regular file";
}

}  // namespace

InspectOutcome sha256_of_path(const std::string& path, std::string& hex, uint64_t limit) {
    hex.clear();
    // O_NONBLOCK: a FIFO without a writer is opened at once, to be turned
    // away; a socket cannot be opened at all.
    const ScopedFd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        const int error = errno;
        struct stat named {};
        if (error == ENXIO && ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            return input_fault(std::string(kind_of(named.st_mode)) + ", not a regular file");
        }
        return input_fault(std::strerror(error));
    }
    // Examines the opened file, not the path, so the type and size checked belong to the file that
    // is hashed.
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        return input_fault(std::string("cannot examine: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return input_fault(std::string(kind_of(status.st_mode)) + ", not a regular file");
    }
    if (static_cast<uint64_t>(status.st_size) > limit) {
        return input_fault("larger than " + std::to_string(limit) +
                           " bytes, more than any input the programs take");
    }
    int error = 0;
    InspectOutcome outcome = sha256_of_descriptor(file.fd, hex, error);
    // check_provenance stops on a Machine fault but records an Input fault as a Missing
    // dependency.
    if (!outcome.ok()) {
        outcome.kind = FaultKind::Input;
    }
    return outcome;
}
