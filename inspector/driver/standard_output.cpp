/*
 * Ends a run's printing by turning any write failure on standard output into an Output fault.
 * Flushing comes first, closing builds on it, and the run's end turns a failed close into a
 * message and a status.
 */
#include "standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string failure(int error_number) {
    return std::string("cannot write to standard output: ") +
           (error_number != 0 ? std::strerror(error_number) : "a write failed");
}

}  // namespace

InspectOutcome flush_standard_output() {
    // Cleared so that an error left by an earlier call is not given as the reason; if it stays 0,
    // failure() says only "a write failed".
    errno = 0;
    // A write that failed earlier leaves the error flag even when the flush
    // itself has nothing left to write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        return {FaultKind::Output, failure(errno)};
    }
    return outcome_ok();
}

InspectOutcome close_standard_output() {
    InspectOutcome flushed = flush_standard_output();
    if (!flushed.ok()) {
        // The stream is closed here too, but the flush's reason is the one returned.
        std::fclose(stdout);
        return flushed;
    }
    if (std::fclose(stdout) != 0) {
        return {FaultKind::Output, failure(errno)};
    }
    return outcome_ok();
}

int end_standard_output(int status, RunMode mode) {
    const InspectOutcome closed = close_standard_output();
    if (!closed.ok()) {
        std::fprintf(stderr, "tsbinfo: %s\n", closed.message.c_str());
        return std::max(status, exit_status_of(closed.kind, mode));
    }
    return status;
}
