/*
 * Gives each fuzzing process a scratch directory, whole-file reads and writes, and a way to stop
 * on a broken invariant. The directory is made the first time a path is asked for and is kept in a
 * function-local static, which the exit handler reads again to delete the tree. The file helpers
 * report errors as -1 and leave it to the harness whether to stop.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A non-zero result makes nftw stop the walk, so the first entry that cannot be removed ends the
// cleanup.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// FTW_DEPTH visits a directory after its contents, as it can only be removed once empty; FTW_PHYS
// keeps the walk from following symbolic links out of the tree.
void remove_scratch_dir() {
    nftw(fuzz_scratch_dir().c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& fuzz_scratch_dir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/sdt-fuzz-XXXXXX";
        // mkdtemp replaces the six X characters in place, so pattern holds the real name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr) {
            fuzz_fail("cannot create a scratch directory");
        }
        return pattern;
    }();
    // The handler is registered after dir is constructed. Exit work runs in reverse order, so the
    // handler still finds the string alive.
    static const bool registered = [] { return std::atexit(remove_scratch_dir) == 0; }();
    (void)registered;
    return dir;
}

std::string fuzz_path(const char* name) {
    return fuzz_scratch_dir() + "/" + name;
}

int fuzz_write_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return ::close(fd);
}

int fuzz_read_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        bytes.append(piece, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

void fuzz_silence_stdout() {
    std::fflush(stdout);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
}

void fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
