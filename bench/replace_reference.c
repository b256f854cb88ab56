// The least a whole, durable replacement of a file can cost, for the
// benchmark to hold the programs against: SOURCE is copied in 64 KiB reads
// into an unnamed file in TARGET's directory, which is synced, linked to a
// hidden name and renamed over TARGET; then the directory is synced. With
// --no-sync the two syncs are left out.
//
// Usage: replace_reference [--no-sync] SOURCE TARGET   (TARGET in the
// working directory)

#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int fail(const char* what) {
    perror(what);
    return 1;
}

int main(int argc, char** argv) {
    int sync = 1;
    if (argc == 4 && strcmp(argv[1], "--no-sync") == 0) {
        sync = 0;
        ++argv;
        --argc;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: replace_reference [--no-sync] SOURCE TARGET\n");
        return 2;
    }
    const int source = open(argv[1], O_RDONLY | O_CLOEXEC);
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (source < 0 || dir < 0 || fd < 0) {
        return fail("open");
    }
    static char block[65536];
    for (;;) {
        const ssize_t got = read(source, block, sizeof block);
        if (got < 0) {
            return fail("read");
        }
        if (got == 0) {
            break;
        }
        if (write(fd, block, (size_t)got) != got) {
            return fail("write");
        }
    }
    if (sync && fsync(fd) != 0) {
        return fail("fsync");
    }
    char proc_path[64];
    char hidden[256];
    snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    snprintf(hidden, sizeof hidden, ".%s.%d", argv[2], (int)getpid());
    if (linkat(AT_FDCWD, proc_path, dir, hidden, AT_SYMLINK_FOLLOW) != 0) {
        return fail("linkat");
    }
    if (renameat(dir, hidden, dir, argv[2]) != 0) {
        unlinkat(dir, hidden, 0);
        return fail("renameat");
    }
    if (sync && fsync(dir) != 0) {
        return fail("fsync");
    }
    close(fd);
    close(source);
    close(dir);
    return 0;
}
