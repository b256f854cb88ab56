/*
 * Opens inputs through the run's snapshot and reads them at explicit offsets, reporting each
 * failure as a run message and returning -1. Reads use pread, so the descriptor's file position is
 * neither used nor moved.
 */
#include "input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "input_snapshot.h"
#include "run_messages.h"

int open_input_file(const char* path, uint64_t limit, struct stat& status) {
    bool fstat_failed = false;
    const int fd = open_run_input(path, limit, status, fstat_failed);
    if (fd < 0) {
        if (fstat_failed) {
            run_error("error: fstat\n");
        } else {
            run_error("error: open %s\n", path);
        }
        return -1;
    }
    return fd;
}

int read_exactly(int fd, uint8_t* destination, size_t size, uint64_t offset) {
    const ssize_t got = ::pread(fd, destination, size, static_cast<off_t>(offset));
    if (got < 0 || static_cast<size_t>(got) != size) {
        run_error("error: read %ld/%ld bytes\n", static_cast<long>(got), static_cast<long>(size));
        return -1;
    }
    return 0;
}

int read_piece(int fd, uint8_t* destination, size_t size, size_t done, size_t total) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n =
            ::pread(fd, destination + got, size - got, static_cast<off_t>(done + got));
        // An interrupted request read nothing, so it is repeated at the same offset.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // With done 100 and total 300, a file that ends after 50 more bytes is reported as
            // 150/300.
            const long shown = n < 0 ? -1 : static_cast<long>(done + got);
            run_error("error: read %ld/%ld bytes\n", shown, static_cast<long>(total));
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}
