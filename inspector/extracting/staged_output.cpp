#include "staged_output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text_format.h"

namespace {

// Attempts at a free hidden name before giving up.
constexpr int kHiddenNameAttempts = 100;

// The signals that take back what a run has named.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr size_t kHandledCount = sizeof kHandledSignals / sizeof kHandledSignals[0];

// The states of a StagedSlot.
enum SlotState : int {
    kSlotEmpty,      // nothing named yet
    kSlotHidden,     // the file stands under its hidden name
    kSlotPlaced,     // the file stands under its own name, which was free
    kSlotSwapped,    // the file stands under its own name; the old one under the hidden name
    kSlotOldHidden,  // committed; the old file still stands under the hidden name
};

// The one directory the handler watches, and the actions it replaced. The
// directory's slots change only while the handled signals are held back, so
// the handler always finds them consistent.
const OutputDirectory* g_guarded = nullptr;
bool g_installed[kHandledCount] = {};
struct sigaction g_previous[kHandledCount] {};

std::string cause(int error_number) {
    return std::strerror(error_number);
}

InspectOutcome cannot_write(const OutputDirectory& dir, const StagedFile& file, int error_number) {
    return machine_fault("cannot write " + staged_path(dir, file.name) + ": " +
                         cause(error_number));
}

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kHandledSignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Holds the handled signals back for one step that changes the directory and
// records it: a signal that comes meanwhile is handled once the record says
// what the step did.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld() {
        const sigset_t set = handled_set();
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Undoes the slots of a directory, last first. Async-signal-safe: only
// unlinkat and renameat on names prepared beforehand.
void take_back(StagedSlot* slots, size_t count, int dir_fd, const char* created_path) {
    for (size_t i = count; i-- > 0;) {
        StagedSlot& slot = slots[i];
        switch (slot.state) {
            case kSlotHidden:
            case kSlotOldHidden:
                unlinkat(dir_fd, slot.hidden, 0);
                break;
            case kSlotPlaced:
                unlinkat(dir_fd, slot.name, 0);
                break;
            case kSlotSwapped:
                // The old file goes back over this run's.
                renameat(dir_fd, slot.hidden, dir_fd, slot.name);
                break;
            default:
                break;
        }
        slot.state = kSlotEmpty;
    }
    if (created_path != nullptr && created_path[0] != '\0') {
        unlinkat(AT_FDCWD, created_path, AT_REMOVEDIR);
    }
}

extern "C" void take_back_and_die(int signal_number) {
    const OutputDirectory* dir = g_guarded;
    if (dir != nullptr) {
        take_back(dir->slots.get(), dir->slot_count, dir->fd.fd,
                  dir->created ? dir->path.c_str() : nullptr);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
}

// Puts dir under the handler, unless another directory is already there
// (that one keeps it; this one is still cleaned up on every other path).
void guard_directory(OutputDirectory& dir) {
    if (g_guarded != nullptr) {
        return;
    }
    g_guarded = &dir;
    dir.guarded = true;
    for (size_t i = 0; i < kHandledCount; ++i) {
        struct sigaction action {};
        action.sa_handler = take_back_and_die;
        // One handler at a time: a second signal waits for the first.
        action.sa_mask = handled_set();
        struct sigaction previous {};
        // A signal the caller ignores (nohup, a parent that ignores SIGPIPE)
        // stays ignored.
        if (sigaction(kHandledSignals[i], nullptr, &previous) == 0 &&
            previous.sa_handler != SIG_IGN) {
            g_installed[i] = sigaction(kHandledSignals[i], &action, nullptr) == 0;
            g_previous[i] = previous;
        }
    }
}

void release_directory(OutputDirectory& dir) {
    if (!dir.guarded) {
        return;
    }
    SignalsHeld held;
    for (size_t i = 0; i < kHandledCount; ++i) {
        if (g_installed[i]) {
            sigaction(kHandledSignals[i], &g_previous[i], nullptr);
            g_installed[i] = false;
        }
    }
    g_guarded = nullptr;
    dir.guarded = false;
}

// Adds a slot for a file with its own name. Returns its number, or -1 when
// the name does not fit.
int add_slot(OutputDirectory& dir, const std::string& name) {
    if (name.size() + 64 > NAME_MAX) {  // room for the hidden name's additions
        return -1;
    }
    if (dir.slot_count == dir.slot_capacity) {
        // The list moves to a larger block while the signals are held, so
        // the handler sees either the old block or the new one.
        const size_t capacity = dir.slot_capacity == 0 ? 16 : 2 * dir.slot_capacity;
        std::unique_ptr<StagedSlot[]> grown(new StagedSlot[capacity]);
        for (size_t i = 0; i < dir.slot_count; ++i) {
            grown[i] = dir.slots[i];
        }
        SignalsHeld held;
        dir.slots.swap(grown);
        dir.slot_capacity = capacity;
    }
    StagedSlot& slot = dir.slots[dir.slot_count];
    slot = StagedSlot{};
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    SignalsHeld held;
    ++dir.slot_count;
    return static_cast<int>(dir.slot_count - 1);
}

StagedSlot& slot_of(OutputDirectory& dir, const StagedFile& file) {
    return dir.slots[file.slot];
}

// Changes the directory by step and records the new state of the file's
// slot when the step succeeds, with the signals held in between.
template <typename Step>
int change_directory(OutputDirectory& dir, const StagedFile& file, int new_state, Step step) {
    SignalsHeld held;
    const int result = step();
    if (result == 0) {
        slot_of(dir, file).state = new_state;
    }
    return result;
}

// Links an unnamed file to name; fails on an existing name.
int link_unnamed(int fd, int dir_fd, const char* name) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc_path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    // Without /proc: AT_EMPTY_PATH, which needs a capability.
    return linkat(fd, "", dir_fd, name, AT_EMPTY_PATH);
}

// Gives a hidden file its own name without replacing anything that stands
// there now, even when it appeared after the names were checked.
int rename_no_replace(int dir_fd, const char* from, const char* to) {
    if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // The file system cannot rename without replacing: a hard link fails on
    // an existing name just the same.
    if (linkat(dir_fd, from, dir_fd, to, 0) == 0) {
        unlinkat(dir_fd, from, 0);
        return 0;
    }
    return -1;
}

std::string hidden_name(const std::string& name, int attempt) {
    return format_text(".%s.tsbinfo-%ld-%d", name.c_str(), static_cast<long>(getpid()), attempt);
}

// Creates the file under a free hidden name. Returns 0, or -1 with errno set.
int create_hidden(OutputDirectory& dir, StagedFile& file) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        file.hidden_name = hidden_name(file.name, attempt);
        std::strncpy(slot_of(dir, file).hidden, file.hidden_name.c_str(), NAME_MAX);
        int fd = -1;
        // O_EXCL: a name that exists, a symlink included, is never opened.
        const int result = change_directory(dir, file, kSlotHidden, [&] {
            fd = openat(dir.fd.fd, file.hidden_name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            return fd >= 0 ? 0 : -1;
        });
        if (result == 0) {
            file.fd.fd = fd;
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

// Links an unnamed file to a free hidden name. Returns 0, or -1 with errno
// set.
int link_hidden(OutputDirectory& dir, StagedFile& file) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        file.hidden_name = hidden_name(file.name, attempt);
        std::strncpy(slot_of(dir, file).hidden, file.hidden_name.c_str(), NAME_MAX);
        if (change_directory(dir, file, kSlotHidden, [&] {
                return link_unnamed(file.fd.fd, dir.fd.fd, file.hidden_name.c_str());
            }) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

size_t open_unnamed_files(const OutputDirectory& dir) {
    size_t count = 0;
    for (const StagedFile& file : dir.files) {
        count += file.fd.fd >= 0 && file.hidden_name.empty() ? 1 : 0;
    }
    return count;
}

// Names one file (see commit_staged_files). Returns 0, or -1 with errno set.
int name_file(OutputDirectory& dir, StagedFile& file) {
    const char* name = file.name.c_str();
    const int dir_fd = dir.fd.fd;
    if (file.hidden_name.empty()) {
        if (!dir.force) {
            return change_directory(dir, file, kSlotPlaced,
                                    [&] { return link_unnamed(file.fd.fd, dir_fd, name); });
        }
        if (link_hidden(dir, file) != 0) {
            return -1;
        }
    }
    const char* hidden = file.hidden_name.c_str();
    if (!dir.force) {
        return change_directory(dir, file, kSlotPlaced,
                                [&] { return rename_no_replace(dir_fd, hidden, name); });
    }
    // With force, an existing entry changes places with the new file, so a
    // failure can put it back; where the file system cannot exchange, the
    // entry is replaced.
    struct stat status {};
    if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (change_directory(dir, file, kSlotSwapped, [&] {
                return renameat2(dir_fd, hidden, dir_fd, name, RENAME_EXCHANGE);
            }) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return -1;
        }
    }
    return change_directory(dir, file, kSlotPlaced,
                            [&] { return renameat(dir_fd, hidden, dir_fd, name); });
}

}  // namespace

OutputDirectory::~OutputDirectory() {
    if (!committed) {
        discard_staged_files(*this);
    }
    release_directory(*this);
}

std::string staged_path(const OutputDirectory& dir, const std::string& name) {
    if (dir.path.empty() || dir.path.back() == '/') {
        return dir.path + name;
    }
    return dir.path + "/" + name;
}

InspectOutcome open_output_directory(OutputDirectory& dir) {
    {
        // A directory this run makes is removed again by the handler.
        SignalsHeld held;
        if (mkdir(dir.path.c_str(), 0777) == 0) {
            dir.created = true;
        } else if (errno != EEXIST) {
            return machine_fault("cannot create the directory " + dir.path + ": " + cause(errno));
        }
        dir.fd.reset();
        dir.fd.fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir.fd.fd >= 0) {
            guard_directory(dir);
        }
    }
    if (dir.fd.fd < 0) {
        return errno == ENOTDIR
                   ? usage_fault(dir.path + " is not a directory")
                   : machine_fault("cannot open the directory " + dir.path + ": " + cause(errno));
    }
    return outcome_ok();
}

InspectOutcome check_output_names(const OutputDirectory& dir,
                                  const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        struct stat status {};
        if (fstatat(dir.fd.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return machine_fault("cannot examine " + staged_path(dir, name) + ": " + cause(errno));
        }
        const std::string path = staged_path(dir, name);
        if (status.st_dev == dir.input_dev && status.st_ino == dir.input_ino) {
            return usage_fault(path + " is the file being read; it is never replaced");
        }
        if (!dir.force) {
            return usage_fault(path + " exists; use --force to replace it");
        }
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
    const int slot = add_slot(dir, name);
    if (slot < 0) {
        return cannot_create(ENAMETOOLONG);
    }
    StagedFile& file = dir.files.emplace_back();
    file.name = name;
    file.slot = static_cast<size_t>(slot);
    index = static_cast<int>(dir.files.size()) - 1;
    if (open_unnamed_files(dir) < kMaxOpenStagedFiles) {
        file.fd.fd = openat(dir.fd.fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (file.fd.fd >= 0) {
            return outcome_ok();
        }
        // A kernel or file system without unnamed files says so in one of
        // these ways; any other failure is the directory's.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return cannot_create(errno);
        }
    }
    // No unnamed files here (or too many open): a hidden name instead.
    if (create_hidden(dir, file) != 0) {
        return cannot_create(errno);
    }
    return outcome_ok();
}

InspectOutcome write_staged(OutputDirectory& dir, int index, const uint8_t* data, size_t length) {
    StagedFile& file = dir.files[static_cast<size_t>(index)];
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(file.fd.fd, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return cannot_write(dir, file, n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
    file.written += length;
    return outcome_ok();
}

InspectOutcome finish_staged(OutputDirectory& dir, int index) {
    StagedFile& file = dir.files[static_cast<size_t>(index)];
    if (file.hidden_name.empty() && open_unnamed_files(dir) < kMaxOpenStagedFiles) {
        // Stays open and unnamed until the commit.
        return outcome_ok();
    }
    if (file.hidden_name.empty() && link_hidden(dir, file) != 0) {
        return cannot_write(dir, file, errno);
    }
    const int fd = file.fd.fd;
    file.fd.fd = -1;
    if (close(fd) != 0) {
        return cannot_write(dir, file, errno);
    }
    return outcome_ok();
}

InspectOutcome commit_staged_files(OutputDirectory& dir) {
    constexpr char kNothingLeft[] = "; no file of this run is left";
    for (StagedFile& file : dir.files) {
        const std::string path = staged_path(dir, file.name);
        if (name_file(dir, file) != 0) {
            const int saved = errno;
            discard_staged_files(dir);
            return saved == EEXIST
                       ? usage_fault(path + " exists; use --force to replace it" + kNothingLeft)
                       : machine_fault("cannot put " + path + " in place: " + cause(saved) +
                                       kNothingLeft);
        }
        // A write that the file system reports only now.
        const int fd = file.fd.fd;
        file.fd.fd = -1;
        if (fd >= 0 && close(fd) != 0) {
            const int saved = errno;
            discard_staged_files(dir);
            return machine_fault("cannot write " + path + ": " + cause(saved) + kNothingLeft);
        }
    }
    {
        // Every file has its name: a signal from now on takes nothing back
        // but the old files that still wait to be removed.
        SignalsHeld held;
        for (StagedFile& file : dir.files) {
            StagedSlot& slot = slot_of(dir, file);
            slot.state = slot.state == kSlotSwapped ? kSlotOldHidden : kSlotEmpty;
        }
        dir.created = false;
    }
    for (StagedFile& file : dir.files) {
        if (slot_of(dir, file).state == kSlotOldHidden) {
            change_directory(dir, file, kSlotEmpty, [&] {
                return unlinkat(dir.fd.fd, file.hidden_name.c_str(), 0) == 0 || errno == ENOENT
                           ? 0
                           : -1;
            });
        }
    }
    dir.committed = true;
    release_directory(dir);
    return outcome_ok();
}

void discard_staged_files(OutputDirectory& dir) {
    {
        SignalsHeld held;
        take_back(dir.slots.get(), dir.slot_count, dir.fd.fd,
                  dir.created ? dir.path.c_str() : nullptr);
        dir.created = false;
        dir.slot_count = 0;
    }
    dir.files.clear();
    release_directory(dir);
}
