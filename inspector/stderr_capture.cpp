/*
 * Points descriptor 2 at a temporary file for a while, then puts the saved descriptor back and
 * reads the file into a string.
 */
#include "stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "temp_file.h"

namespace {
constexpr size_t kCaptureLimit = 65536;
}

int begin_stderr_capture(StderrCapture& capture) {
    // Text buffered before the switch must still reach the old destination.
    std::fflush(stderr);
    std::string path;
    const int fd = create_temp_file(path);
    if (fd < 0) {
        return -1;
    }
    // With its name gone, the file vanishes once its last descriptor closes.
    unlink(path.c_str());
    const int saved = dup(STDERR_FILENO);
    if (saved < 0 || dup2(fd, STDERR_FILENO) < 0) {
        if (saved >= 0) {
            close(saved);
        }
        close(fd);
        return -1;
    }
    capture.saved_fd = saved;
    capture.capture_fd = fd;
    return 0;
}

std::string end_stderr_capture(StderrCapture& capture) {
    std::string text;
    if (capture.saved_fd < 0) {
        return text;
    }
    std::fflush(stderr);
    dup2(capture.saved_fd, STDERR_FILENO);
    close(capture.saved_fd);
    capture.saved_fd = -1;
    char piece[4096];
    off_t offset = 0;
    while (text.size() < kCaptureLimit) {
        // Writes through descriptor 2 moved the shared file offset, so reading starts from an
        // explicit 0.
        const ssize_t n = pread(capture.capture_fd, piece, sizeof piece, offset);
        if (n <= 0) {
            break;
        }
        text.append(piece, static_cast<size_t>(n));
        offset += n;
    }
    close(capture.capture_fd);
    capture.capture_fd = -1;
    return text;
}
