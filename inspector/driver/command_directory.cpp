/*
 * Lets a command run in another folder while file names keep their meaning: path_from_start uses
 * the current folder, so it must be called before enter_command_directory changes it.
 */
#include "command_directory.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text_escape.h"

std::string path_from_start(const std::string& directory, const std::string& name) {
    if (directory.empty() || name.empty() || name.front() == '/') {
        return name;
    }
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof folder) == nullptr) {
        return name;  // entering DIR will fail the same way, or name is unreachable anyway
    }
    // Started in /work, out.tsb becomes /work/out.tsb; dots in name stay as they are.
    return std::string(folder) + "/" + name;
}

InspectOutcome enter_command_directory(const std::string& directory) {
    if (directory.empty() || ::chdir(directory.c_str()) == 0) {
        return outcome_ok();
    }
    return input_fault(escape_text(directory) + ": cannot enter: " + std::strerror(errno));
}
