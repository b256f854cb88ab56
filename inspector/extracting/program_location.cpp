/*
 * Finds a program beside the running executable: the link in /proc/self/exe gives the folder, and
 * the joined path is used if an executable regular file is there, otherwise the bare name.
 */
#include "program_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

std::string executable_folder() {
    std::vector<char> path(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return "";
        }
        // readlink cuts a long target short without an error and adds no final NUL, so only a
        // count below the buffer size proves the path whole.
        if (static_cast<size_t>(n) < path.size()) {
            const std::string exe(path.data(), static_cast<size_t>(n));
            const size_t slash = exe.rfind('/');
            return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
        }
        // The link may have been cut short: read it again with more room.
        path.resize(path.size() * 2);
    }
}

std::string program_in_folder(const std::string& folder, const char* program) {
    if (folder.empty()) {
        return program;
    }
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + program;
    struct stat status {};
    // A directory can pass the X_OK test as well, so the file type is tested first.
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        access(path.c_str(), X_OK) == 0) {
        return path;
    }
    return program;
}

std::string sibling_program(const char* program) {
    return program_in_folder(executable_folder(), program);
}
