#include "input_snapshot.h"
#include "run_messages.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct OpenInput {
    char path[PATH_MAX];
    int fd;
    int error;  // errno of a failed open or fstat
    bool fstat_failed;
    struct stat status;
};

// One table for the process, used as a stack: each scope owns the entries
// from its first to the end, so nothing is allocated while a run reads.
OpenInput g_inputs[kMaxSnapshotInputs];
unsigned g_count = 0;
unsigned g_first = 0;  // the first entry of the snapshot in force
RunInputObserverSlot g_observer;
RunInputAdmission g_admission;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int answer(const OpenInput& input, struct stat& status, bool& fstat_failed) {
    status = input.status;
    fstat_failed = input.fstat_failed;
    errno = input.error;
    return input.fd;
}

}  // namespace

InputSnapshotScope::InputSnapshotScope() : first(g_first) {
    g_first = g_count;
}

InputSnapshotScope::~InputSnapshotScope() {
    for (unsigned i = g_first; i < g_count; ++i) {
        if (g_inputs[i].fd >= 0 && g_observer.observer != nullptr) {
            g_observer.observer(g_observer.context, g_inputs[i].path, g_inputs[i].fd);
        }
        if (g_inputs[i].fd >= 0) {
            ::close(g_inputs[i].fd);
        }
    }
    g_count = g_first;
    g_first = first;
}

RunInputAdmission set_run_input_admission(RunInputAdmission admission) {
    const RunInputAdmission previous = g_admission;
    g_admission = admission;
    return previous;
}

RunInputObserverSlot set_run_input_observer(RunInputObserverSlot slot) {
    const RunInputObserverSlot previous = g_observer;
    g_observer = slot;
    return previous;
}

int open_run_input(const char* path, struct stat& status, bool& fstat_failed) {
    for (unsigned i = g_first; i < g_count; ++i) {
        if (std::strcmp(g_inputs[i].path, path) == 0) {
            return answer(g_inputs[i], status, fstat_failed);
        }
    }
    const size_t length = std::strlen(path);
    if (g_count == kMaxSnapshotInputs || length >= PATH_MAX) {
        fstat_failed = false;
        errno = length >= PATH_MAX ? ENAMETOOLONG : EMFILE;
        return -1;
    }
    OpenInput& input = g_inputs[g_count];
    std::memcpy(input.path, path, length + 1);
    input.error = 0;
    input.fstat_failed = false;
    input.status = {};
    const int nonblocking = g_admission.regular_only ? O_NONBLOCK : 0;
    input.fd = ::open(path, O_RDONLY | O_CLOEXEC | nonblocking);
    if (input.fd < 0) {
        input.error = errno;
    } else if (::fstat(input.fd, &input.status) != 0) {
        input.error = errno;
        input.fstat_failed = true;
        ::close(input.fd);
        input.fd = -1;
    } else if (g_admission.regular_only &&
               (!S_ISREG(input.status.st_mode) ||
                static_cast<unsigned long long>(input.status.st_size) > g_admission.max_size)) {
        input.error = S_ISREG(input.status.st_mode) ? EFBIG : EINVAL;
        ::close(input.fd);
        input.fd = -1;
    }
    if (input.fd >= 0) {
        ++g_count;  // kept for the run; a failure is not
    }
    return answer(input, status, fstat_failed);
}

bool file_changed_since(const struct stat& opened, const struct stat& now) {
    return now.st_size != opened.st_size || now.st_ino != opened.st_ino ||
           now.st_dev != opened.st_dev || !same_time(now.st_mtim, opened.st_mtim);
}

RunStatus check_run_inputs() {
    for (unsigned i = g_first; i < g_count; ++i) {
        const OpenInput& input = g_inputs[i];
        if (input.fd < 0 || !S_ISREG(input.status.st_mode)) {
            continue;
        }
        struct stat now {};
        if (::fstat(input.fd, &now) != 0) {
            run_error("error: fstat\n");
            return RunStatus::DataError;
        }
        // What the path names now may be another file (a rename replaced it):
        // the run has read the one it opened, whole, so only that one counts.
        if (file_changed_since(input.status, now)) {
            run_error("error: input file %s changed during the run\n", input.path);
            return RunStatus::DataError;
        }
    }
    return RunStatus::Ok;
}
