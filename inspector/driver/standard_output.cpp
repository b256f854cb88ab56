#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string failure(int error_number) {
    return std::string("cannot write to standard output: ") +
           (error_number != 0 ? std::strerror(error_number) : "a write failed");
}

}  // namespace

int flush_standard_output(std::string& error) {
    errno = 0;
    // A write that failed earlier leaves the error flag even when the flush
    // itself has nothing left to write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error = failure(errno);
        return -1;
    }
    return 0;
}

int close_standard_output(std::string& error) {
    if (flush_standard_output(error) != 0) {
        std::fclose(stdout);
        return -1;
    }
    if (std::fclose(stdout) != 0) {
        error = failure(errno);
        return -1;
    }
    return 0;
}

int end_standard_output(int status, int failure_status) {
    std::string error;
    if (close_standard_output(error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s\n", error.c_str());
        return failure_status;
    }
    return status;
}
