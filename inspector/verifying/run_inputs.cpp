#include "run_inputs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "scoped_resources.h"
#include "sha256.h"

namespace {

void record_input(void* context, const char* path, int fd) {
    auto& recorder = *static_cast<RunInputRecorder*>(context);
    // Called from a destructor: a failed allocation is noted, not thrown on.
    try {
        ReadInput input;
        input.path = path;
        (void)sha256_of_descriptor(fd, input.sha256, input.error);
        recorder.inputs.push_back(std::move(input));
    } catch (const std::bad_alloc&) {
        recorder.out_of_memory = true;
    }
}

}  // namespace

RunInputRecorder::RunInputRecorder() {
    previous = set_run_input_observer({record_input, this});
}

RunInputRecorder::~RunInputRecorder() {
    set_run_input_observer(previous);
}

InspectOutcome sha256_of_descriptor(int fd, std::string& hex, int& error) {
    hex.clear();
    error = 0;
    Sha256 digest;
    sha256_start(digest);
    static constexpr size_t kBlock = 1 << 16;
    uint8_t block[kBlock];
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd, block, kBlock, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return machine_fault(std::string("cannot read: ") + std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        sha256_add(digest, block, static_cast<size_t>(got));
        offset += got;
    }
    hex = sha256_finish(digest);
    return outcome_ok();
}

InspectOutcome sha256_of_path(const std::string& path, std::string& hex, int& error) {
    const ScopedFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = errno;
        hex.clear();
        return input_fault(std::strerror(error));
    }
    InspectOutcome outcome = sha256_of_descriptor(file.fd, hex, error);
    if (!outcome.ok() && error != 0) {
        outcome.kind = FaultKind::Input;
        outcome.message = std::strerror(error);
    }
    return outcome;
}
