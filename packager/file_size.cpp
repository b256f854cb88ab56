#include "file_size.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "scoped_resources.h"

int get_file_size(const char* path, uint64_t* size) {
    ScopedFd file(::open(path, O_RDONLY));
    if (file.fd < 0) {
        std::fprintf(stderr, "error: open %s\n", path);
        return -1;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        std::fprintf(stderr, "error: fstat\n");
        return -1;
    }
    *size = static_cast<uint64_t>(status.st_size);
    return 0;
}
