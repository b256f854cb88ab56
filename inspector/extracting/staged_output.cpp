/*
 * Puts the steps of an output group behind calls that turn a failed step and its errno into a
 * message with the user's path in it. The directory is opened first, then names are checked, and
 * each file is staged, written and finished through the index that staging gave it. A commit or a
 * discard ends the run. All steps share the group inside OutputDirectory, whose descriptor and
 * file list they use.
 */
#include "staged_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// Room a name leaves for the additions of its hidden name.
constexpr size_t kHiddenNameRoom = 64;

std::string cause(int error_number) {
    return std::strerror(error_number);
}

// The index must be one that stage_file gave out, because the name in the message is looked up in
// the group by it.
InspectOutcome cannot_write(const OutputDirectory& dir, size_t index, int error_number) {
    return machine_fault("cannot write " + staged_path(dir, dir.group.files[index].name) + ": " +
                         cause(error_number));
}

}  // namespace

std::string staged_path(const OutputDirectory& dir, const std::string& name) {
    if (dir.path.empty() || dir.path.back() == '/') {
        return dir.path + name;
    }
    return dir.path + "/" + name;
}

InspectOutcome open_output_directory(OutputDirectory& dir) {
    GroupOpenStep step = GroupOpenStep::Create;
    if (open_output_group(dir.group, dir.path.c_str(), dir.force, step) == 0) {
        return outcome_ok();
    }
    // The step tells which call failed and errno why; ENOTDIR while opening means that the path
    // names something else, which is the user's to correct.
    if (step == GroupOpenStep::Create) {
        return machine_fault("cannot create the directory " + dir.path + ": " + cause(errno));
    }
    return errno == ENOTDIR
               ? usage_fault(dir.path + " is not a directory")
               : machine_fault("cannot open the directory " + dir.path + ": " + cause(errno));
}

InspectOutcome check_output_names(const OutputDirectory& dir,
                                  const std::vector<std::string>& names) {
    if (dir.group.dir_fd < 0) {
        return outcome_ok();  // the directory is still to be made: every name is free
    }
    for (const std::string& name : names) {
        struct stat status {};
        // The entry itself is examined, not what a symlink points to, so a dangling link still
        // counts as an existing name.
        if (fstatat(dir.group.dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return machine_fault("cannot examine " + staged_path(dir, name) + ": " + cause(errno));
        }
        const std::string path = staged_path(dir, name);
        // Device and inode are compared rather than names, so a hard link to the input is caught
        // too. The test comes before the one for force, or the message would advise --force where
        // that does not help.
        if (status.st_dev == dir.input_dev && status.st_ino == dir.input_ino) {
            return usage_fault(path + " is the file being read; it is never replaced");
        }
        if (!dir.force) {
            return usage_fault(path + " exists; use --force to replace it");
        }
        // Reached only with force; without it a directory has already been reported as an existing
        // name.
        if (S_ISDIR(status.st_mode)) {
            return usage_fault(path + " is a directory; it cannot be replaced");
        }
    }
    return outcome_ok();
}

InspectOutcome stage_file(OutputDirectory& dir, const std::string& name, int& index) {
    const auto cannot_create = [&](int error_number) {
        return machine_fault("cannot create a file in " + dir.path + " for " + name + ": " +
                             cause(error_number));
    };
    // With a NAME_MAX of 255, a name of 191 bytes still passes (191 + 64 = 255) and one of 192 is
    // refused as too long before anything is created.
    if (name.size() + kHiddenNameRoom > NAME_MAX) {
        return cannot_create(ENAMETOOLONG);
    }
    size_t staged = 0;
    if (stage_group_file(dir.group, name.c_str(), 0644, staged) != 0) {
        return cannot_create(errno);
    }
    // Set only on success; after a fault the caller's index keeps its old value.
    index = static_cast<int>(staged);
    return outcome_ok();
}

InspectOutcome write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length) {
    const size_t at = static_cast<size_t>(index);
    if (write_group_file(dir.group, at, data, length) != 0) {
        return cannot_write(dir, at, errno);
    }
    return outcome_ok();
}

InspectOutcome finish_staged(OutputDirectory& dir, int index) {
    const size_t at = static_cast<size_t>(index);
    if (finish_group_file(dir.group, at) != 0) {
        return cannot_write(dir, at, errno);
    }
    return outcome_ok();
}

InspectOutcome commit_staged_files(OutputDirectory& dir) {
    constexpr char kNothingLeft[] = "; no file of this run is left";
    // The names, for the message: a failed commit discards the group.
    std::vector<std::string> names;
    for (const GroupFile& file : dir.group.files) {
        names.push_back(file.name);
    }
    GroupCommitStep step = GroupCommitStep::Naming;
    size_t index = 0;
    if (commit_output_group(dir.group, step, index) == 0) {
        return outcome_ok();
    }
    // Saved at once, because building the messages below may change errno.
    const int error_number = errno;
    switch (step) {
        case GroupCommitStep::Creating:
            return machine_fault("cannot create the directory " + dir.path + ": " +
                                 cause(error_number) + kNothingLeft);
        case GroupCommitStep::Naming: {
            const std::string path = staged_path(dir, names[index]);
            // Only a name that is taken is a usage fault, since --force can settle it; other
            // causes are the system's.
            return error_number == EEXIST
                       ? usage_fault(path + " exists; use --force to replace it" + kNothingLeft)
                       : machine_fault("cannot put " + path + " in place: " + cause(error_number) +
                                       kNothingLeft);
        }
        case GroupCommitStep::Closing:
            return machine_fault("cannot write " + staged_path(dir, names[index]) + ": " +
                                 cause(error_number) + kNothingLeft);
        // Leaves the switch for the message at the end, which says that no file is left.
        case GroupCommitStep::DirectorySync:
            break;
        // The files already have their names at this step, so the message must not end with
        // kNothingLeft as the others do.
        case GroupCommitStep::Settling:
            return machine_fault("cannot sync the directory " + dir.path + ": " +
                                 cause(error_number) +
                                 "; every file is in place, the earlier ones may be left hidden");
    }
    return machine_fault("cannot sync the directory " + dir.path + ": " + cause(error_number) +
                         kNothingLeft);
}

void discard_staged_files(OutputDirectory& dir) {
    discard_output_group(dir.group);
}
