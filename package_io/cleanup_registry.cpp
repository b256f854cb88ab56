/*
 * Keeps lists of undo steps and carries them out last first, on request, when a list is freed, or
 * from a deadly signal's handler. Entries go to the list the calling thread has set, or else to
 * the process's registry, which is the one the handler walks. An entry's number is its index in
 * that list, so later changes must be made while the same list is current. Changes to entries are
 * made with the deadly signals blocked, so that the handler does not meet a half-written entry.
 */
#include "cleanup_registry.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Every signal whose default action ends the process and that can be caught.
constexpr int kDeadlySignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr size_t kDeadlyCount = sizeof kDeadlySignals / sizeof kDeadlySignals[0];

}  // namespace

struct CleanupEntry {
    int dir_fd;
    char name[NAME_MAX + 1];
    char hidden[NAME_MAX + 1];
    volatile sig_atomic_t action;
};

// Entries below top are in use or released; the handler walks them from
// the top down, so a directory entered before its files is removed last.
struct CleanupList {
    CleanupEntry entries[kCleanupCapacity];
    volatile sig_atomic_t top = 0;
};

namespace {

// The process's registry, which the signal handlers carry out.
CleanupList g_process;
// The calling thread's list; null: the process's.
thread_local CleanupList* g_thread_list = nullptr;

// Looked up afresh on every call, so an entry number is only meaningful under the CleanupListScope
// it was registered in.
CleanupList& current_list() {
    return g_thread_list != nullptr ? *g_thread_list : g_process;
}

bool g_installed = false;
bool g_handled[kDeadlyCount] = {};
struct sigaction g_previous[kDeadlyCount] {};

sigset_t deadly_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kDeadlySignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Async-signal-safe: system calls on names prepared beforehand.
void carry_out(CleanupEntry& entry) {
    switch (static_cast<CleanupAction>(entry.action)) {
        case CleanupAction::RemoveName:
            unlinkat(entry.dir_fd, entry.name, 0);
            break;
        case CleanupAction::PutBack:
            renameat(entry.dir_fd, entry.hidden, entry.dir_fd, entry.name);
            break;
        case CleanupAction::RemoveDirectory:
            unlinkat(entry.dir_fd, entry.name, AT_REMOVEDIR);
            break;
        case CleanupAction::CloseDescriptor:
            close(entry.dir_fd);
            break;
        case CleanupAction::None:
        case CleanupAction::Reserved:
            break;
    }
    // The entry is released whether or not the call succeeded, so a later pass over the list does
    // not undo it twice.
    entry.action = static_cast<sig_atomic_t>(CleanupAction::None);
}

// Only released entries at the very top give their places back, because the numbers of entries
// below a live one must stay valid. With top 3, releasing entry 1 leaves top at 3; releasing entry
// 2 then drops it to 1, past both.
void shrink_top(CleanupList& list) {
    while (list.top > 0 &&
           list.entries[list.top - 1].action == static_cast<sig_atomic_t>(CleanupAction::None)) {
        list.top = list.top - 1;
    }
}

extern "C" void clean_up_and_pass_on(int signal_number) {
    const int saved = errno;
    // The decrement happens in the test, so top 3 visits entries 2, 1 and 0, and an empty list
    // visits none.
    for (sig_atomic_t i = g_process.top; i-- > 0;) {
        carry_out(g_process.entries[i]);
    }
    g_process.top = 0;
    // Hand the signal on to what was there before: it runs once this
    // handler has unblocked it.
    for (size_t i = 0; i < kDeadlyCount; ++i) {
        if (kDeadlySignals[i] == signal_number) {
            sigaction(signal_number, &g_previous[i], nullptr);
            g_handled[i] = false;
        }
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    // The signal is blocked while its handler runs, so this one stays pending until the unblock
    // below delivers it to the restored action. With a default action the process ends there; an
    // earlier handler that returns lets execution continue.
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    errno = saved;
}

void install_handlers() {
    if (g_installed) {
        return;
    }
    g_installed = true;
    for (size_t i = 0; i < kDeadlyCount; ++i) {
        // The current action is queried before anything is replaced, so an ignored signal is never
        // caught, even briefly.
        struct sigaction previous {};
        if (sigaction(kDeadlySignals[i], nullptr, &previous) != 0 ||
            previous.sa_handler == SIG_IGN) {
            continue;  // started to ignore it: it stays ignored
        }
        struct sigaction action {};
        action.sa_handler = clean_up_and_pass_on;
        // One handler at a time: a second signal waits for the first.
        action.sa_mask = deadly_set();
        // Stored before the handler goes in, since a signal may arrive as soon as it does and the
        // handler reads this to pass it on.
        g_previous[i] = previous;
        g_handled[i] = sigaction(kDeadlySignals[i], &action, nullptr) == 0;
    }
}

// A null name becomes an empty one. The array has room for the terminator, so a name of exactly
// NAME_MAX bytes fits and one byte more is refused with the target untouched.
bool copy_name(char (&to)[NAME_MAX + 1], const char* from) {
    if (from == nullptr) {
        to[0] = '\0';
        return true;
    }
    const size_t length = std::strlen(from);
    if (length > NAME_MAX) {
        return false;
    }
    std::memcpy(to, from, length + 1);
    return true;
}

}  // namespace

CleanupList* new_cleanup_list() {
    return new (std::nothrow) CleanupList;
}

void free_cleanup_list(CleanupList* list) {
    if (list == nullptr) {
        return;
    }
    for (sig_atomic_t i = list->top; i-- > 0;) {
        carry_out(list->entries[i]);
    }
    delete list;
}

// Scopes nest: each remembers the list it replaced, so they must end in reverse order on the
// thread that opened them.
CleanupListScope::CleanupListScope(CleanupList* list) : previous(g_thread_list) {
    g_thread_list = list;
}

CleanupListScope::~CleanupListScope() {
    g_thread_list = previous;
}

DeadlySignalsHeld::DeadlySignalsHeld() {
    const sigset_t set = deadly_set();
    // The old mask is saved and later restored whole, so a scope inside another does not release
    // the signals early.
    sigprocmask(SIG_BLOCK, &set, &previous);
}

DeadlySignalsHeld::~DeadlySignalsHeld() {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void DeadlySignalsHeld::keep_held() {
    const sigset_t set = deadly_set();
    // Adding the signals to the saved mask makes the destructor restore a mask that still blocks
    // them.
    sigorset(&previous, &previous, &set);
}

int register_cleanup(int dir_fd, const char* name, const char* hidden, CleanupAction action) {
    CleanupList& list = current_list();
    if (&list == &g_process) {
        install_handlers();
    }
    const DeadlySignalsHeld held;
    // Places freed at the top are reclaimed before the capacity check, so they can be used again.
    shrink_top(list);
    if (static_cast<size_t>(list.top) >= kCleanupCapacity) {
        return -1;
    }
    CleanupEntry& entry = list.entries[list.top];
    // The slot stays inert until both names and the descriptor are in, and a name that is too long
    // leaves top where it was.
    entry.action = static_cast<sig_atomic_t>(CleanupAction::None);
    if (!copy_name(entry.name, name) || !copy_name(entry.hidden, hidden)) {
        return -1;
    }
    entry.dir_fd = dir_fd;
    entry.action = static_cast<sig_atomic_t>(action);
    list.top = list.top + 1;
    return list.top - 1;
}

void set_cleanup(int entry, CleanupAction action) {
    CleanupList& list = current_list();
    if (entry < 0 || entry >= list.top) {
        return;
    }
    const DeadlySignalsHeld held;
    list.entries[entry].action = static_cast<sig_atomic_t>(action);
    shrink_top(list);
}

int reset_cleanup(int entry, const char* name, const char* hidden, CleanupAction action) {
    CleanupList& list = current_list();
    if (entry < 0 || entry >= list.top) {
        return -1;
    }
    char new_name[NAME_MAX + 1];
    char new_hidden[NAME_MAX + 1];
    // Both names are checked in local buffers first, so a failure cannot leave the entry with one
    // name new and the other old.
    if (!copy_name(new_name, name) || !copy_name(new_hidden, hidden)) {
        return -1;
    }
    const DeadlySignalsHeld held;
    CleanupEntry& changed = list.entries[entry];
    std::memcpy(changed.name, new_name, sizeof new_name);
    std::memcpy(changed.hidden, new_hidden, sizeof new_hidden);
    changed.action = static_cast<sig_atomic_t>(action);
    shrink_top(list);
    return 0;
}

void run_cleanup(int entry) {
    CleanupList& list = current_list();
    if (entry < 0 || entry >= list.top) {
        return;
    }
    const DeadlySignalsHeld held;
    carry_out(list.entries[entry]);
    shrink_top(list);
}
