/*
 * Writes a run's output files under temporary names in the target directory and moves them to
 * their own names at the end, so that a run that fails earlier leaves nothing behind. The expected
 * order is open_output_directory, check_output_names, then stage_file, write_staged and
 * close_staged for a file, and commit_staged_files last. An OutputDirectory carries the shared
 * state: the directory's descriptor, the staged files, and whether this run created the directory.
 * If it is destroyed without a commit, its staged files are discarded.
 */
#include "staged_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text_format.h"

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTempNameAttempts = 100;

std::string cause(int error_number) {
    return std::strerror(error_number);
}

// Closes a staged file's descriptor, keeping the first error.
int close_fd(int& fd) {
    const int result = close(fd);
    fd = -1;
    return result;
}

// Gives a staged file its own name without replacing anything that stands
// there now, even when it appeared after the names were checked.
int rename_no_replace(int dir_fd, const char* from, const char* to) {
    if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only these two errors mean that the flag is unsupported. Others, EEXIST among them, are
    // final and go to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // The file system cannot rename without replacing: a hard link fails on
    // an existing name just the same.
    if (linkat(dir_fd, from, dir_fd, to, 0) == 0) {
        // The file now has both names; removing the temporary one completes the move.
        unlinkat(dir_fd, from, 0);
        return 0;
    }
    if (errno == EEXIST) {
        return -1;
    }
    // Nor can it link: look, then rename.
    struct stat status {};
    if (fstatat(dir_fd, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(dir_fd, from, dir_fd, to);
}

}  // namespace

OutputDirectory::~OutputDirectory() {
    // Must come before the directory's descriptor is closed, because the files are removed
    // relative to it. After a failed commit this runs a second time and finds nothing left to do.
    if (!committed) {
        discard_staged_files(*this);
    }
    for (StagedFile& file : files) {
        if (file.fd >= 0) {
            close_fd(file.fd);
        }
    }
    if (fd >= 0) {
        close(fd);
    }
}

// "out" and "a" give "out/a", "/" and "a" give "/a", and an empty path gives just the name. Used
// for messages; the file operations go through the directory's descriptor.
std::string staged_path(const OutputDirectory& dir, const std::string& name) {
    if (dir.path.empty() || dir.path.back() == '/') {
        return dir.path + name;
    }
    return dir.path + "/" + name;
}

int open_output_directory(OutputDirectory& dir, std::string& error) {
    // Makes one level only: a missing parent is an error. An existing name is accepted here, and
    // O_DIRECTORY below rejects it if it is not a directory.
    if (mkdir(dir.path.c_str(), 0777) == 0) {
        dir.created = true;
    } else if (errno != EEXIST) {
        error = "cannot create the directory " + dir.path + ": " + cause(errno);
        return -1;
    }
    dir.fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) {
        error = errno == ENOTDIR ? dir.path + " is not a directory"
                                 : "cannot open the directory " + dir.path + ": " + cause(errno);
        return -1;
    }
    return 0;
}

int check_output_names(const OutputDirectory& dir, const std::vector<std::string>& names,
                       std::string& error) {
    for (const std::string& name : names) {
        struct stat status {};
        if (fstatat(dir.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            error = "cannot examine " + staged_path(dir, name) + ": " + cause(errno);
            return -1;
        }
        const std::string path = staged_path(dir, name);
        // Device and inode identify the file whatever it is called, so another hard link to the
        // input is caught too. Tested before force, which therefore cannot override it.
        if (status.st_dev == dir.input_dev && status.st_ino == dir.input_ino) {
            error = path + " is the file being read; it is never replaced";
            return -1;
        }
        if (!dir.force) {
            error = path + " exists; use --force to replace it";
            return -1;
        }
        // Reached only with force; a rename cannot put a file over a directory, so this is
        // reported before anything is written.
        if (S_ISDIR(status.st_mode)) {
            error = path + " is a directory; it cannot be replaced";
            return -1;
        }
    }
    return 0;
}

int stage_file(OutputDirectory& dir, const std::string& name, int& index, std::string& error) {
    StagedFile file;
    file.name = name;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        // For the name "out" in process 4242 the first attempt is ".out.tsbinfo-4242-0", the next
        // ".out.tsbinfo-4242-1". It lies in the target directory, so the final rename stays within
        // one directory.
        file.temp_name =
            format_text(".%s.tsbinfo-%ld-%d", name.c_str(), static_cast<long>(getpid()), attempt);
        // O_EXCL: a name that exists, a symlink included, is never opened.
        file.fd = openat(dir.fd, file.temp_name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name already taken is worth another attempt; a different error would recur with
        // the next name.
        if (file.fd >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (file.fd < 0) {
        error = "cannot create a file in " + dir.path + " for " + name + ": " + cause(errno);
        return -1;
    }
    // Once listed, the file is closed and removed by discard_staged_files. The index stays valid
    // until then, because entries are only appended.
    dir.files.push_back(file);
    index = static_cast<int>(dir.files.size()) - 1;
    return 0;
}

int write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length,
                 std::string& error) {
    StagedFile& file = dir.files[static_cast<size_t>(index)];
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(file.fd, data + done, length - done);
        // A signal arrived before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes sets no errno and would repeat forever, so it is reported as a full
        // disk.
        if (n <= 0) {
            error = "cannot write " + staged_path(dir, file.name) + ": " +
                    cause(n < 0 ? errno : ENOSPC);
            return -1;
        }
        // A write may take only part: if 4096 of 10000 bytes went out, the next round starts at
        // offset 4096 with 5904 left.
        done += static_cast<size_t>(n);
    }
    file.written += length;
    return 0;
}

int close_staged(OutputDirectory& dir, int index, std::string& error) {
    StagedFile& file = dir.files[static_cast<size_t>(index)];
    // Some file systems report a failed write only at close, so this result has to be checked
    // before the commit. The descriptor is marked closed even on failure and is not closed twice.
    if (close_fd(file.fd) != 0) {
        error = "cannot write " + staged_path(dir, file.name) + ": " + cause(errno);
        return -1;
    }
    return 0;
}

int commit_staged_files(OutputDirectory& dir, std::string& error) {
    for (StagedFile& file : dir.files) {
        const int result =
            dir.force ? renameat(dir.fd, file.temp_name.c_str(), dir.fd, file.name.c_str())
                      : rename_no_replace(dir.fd, file.temp_name.c_str(), file.name.c_str());
        if (result != 0) {
            // Saved at once, since building the message and discarding the files can change errno.
            const int saved = errno;
            const std::string path = staged_path(dir, file.name);
            error = (saved == EEXIST ? path + " exists; use --force to replace it"
                                     : "cannot put " + path + " in place: " + cause(saved)) +
                    "; no file of this run is left";
            discard_staged_files(dir);
            return -1;
        }
        // Tells discard_staged_files which name the file now has, should a later rename fail.
        file.renamed = true;
    }
    dir.committed = true;
    return 0;
}

// Undoes the run, including files a partial commit has already moved into place. Errors are
// ignored, as there is nothing further to fall back on.
void discard_staged_files(OutputDirectory& dir) {
    for (StagedFile& file : dir.files) {
        if (file.fd >= 0) {
            close_fd(file.fd);
        }
        unlinkat(dir.fd, (file.renamed ? file.name : file.temp_name).c_str(), 0);
    }
    dir.files.clear();
    // Only a directory this run made is removed, and rmdir leaves it alone if something else has
    // been put in it. Clearing the flag keeps a second call from trying again.
    if (dir.created) {
        rmdir(dir.path.c_str());
        dir.created = false;
    }
}
