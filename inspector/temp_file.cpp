/*
 * Picks a directory from the environment and lets mkstemp create a unique file there.
 */
#include "temp_file.h"

#include <stdlib.h>

#include <vector>

int create_temp_file(std::string& path) {
    const char* directory = getenv("TMPDIR");
    if (directory == nullptr || directory[0] == '\0') {
        directory = "/tmp";
    }
    std::string pattern = std::string(directory) + "/tsbinfo.XXXXXX";
    // mkstemp overwrites the X characters in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        return -1;
    }
    path = name.data();
    return fd;
}
