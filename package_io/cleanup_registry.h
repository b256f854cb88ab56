#pragma once

#include <limits.h>
#include <signal.h>

#include <cstddef>

// One registry, for the whole process, of what must be undone when a run ends
// early: hidden files to remove, earlier files to put back under their names,
// a directory the run created. Each file the engine makes is entered here
// before it exists for anyone, and its entry changes with every step that
// changes the directory, while the deadly signals are held back, so a handler
// always finds the registry telling the truth.
//
// A deadly signal (every signal whose default action ends the process and
// that a process can catch: INT, TERM, HUP, PIPE, QUIT, ALRM, USR1, USR2,
// XFSZ, VTALRM, PROF) carries out every entry, last first, and is then handed
// on to the action that was there before: a handler of the program's own
// runs, a default action ends the process by the same signal. A signal the
// process was started to ignore (nohup) stays ignored. SIGKILL cannot be
// handled: only what a kill can leave is named in the manual pages.

enum class CleanupAction : int {
    None,             // nothing to undo
    RemoveName,       // unlinkat(dir, name)
    PutBack,          // renameat(dir, hidden, dir, name): an earlier file returns
    RemoveDirectory,  // unlinkat(dir, name, AT_REMOVEDIR): a directory this run made
    Reserved,         // nothing yet: holds a place below the entries that follow
    CloseDescriptor,  // close(dir): a file of the run, closed before its name or its
                      // directory is removed (some file systems keep an open file's
                      // entry, and so its directory, until it is closed)
};

// Entries the registry holds at once; a registration beyond fails.
inline constexpr size_t kCleanupCapacity = 256;

// A run's own list of what to undo, apart from the process's registry: a
// library that runs these steps inside another program gives each run one
// (through its RunContext, run_context.h), so that runs on different threads
// never share entries and no handler is installed that the program did not
// ask for. The list is carried out when a run ends, on every path, as the
// registry is; only a deadly signal then ends the process as its own
// disposition says, without the entries being carried out. What that can
// leave: a new file that is unnamed (O_TMPFILE) leaves nothing; a hidden
// ".NAME.XXXXXXXX" file stands beside the output from the moment the commit
// names it until the rename, or for the whole run where the file system has
// no unnamed files, and is what a signal in that window leaves, as SIGKILL
// would with the handlers.
struct CleanupList;

// A new empty list, and its end (whatever it still holds is carried out).
CleanupList* new_cleanup_list();
void free_cleanup_list(CleanupList* list);

// Makes list the calling thread's list for as long as the scope lives (null:
// the process's registry, which installs the handlers).
struct CleanupListScope {
    CleanupList* previous;
    explicit CleanupListScope(CleanupList* list);
    ~CleanupListScope();
    CleanupListScope(const CleanupListScope&) = delete;
    CleanupListScope& operator=(const CleanupListScope&) = delete;
};

// The functions below work on the calling thread's list: a run's own, or the
// process's registry. Only a registration in the process's registry installs
// the handlers.

// Installs the handlers (once per process, for the process's registry) and returns the number of an
// entry with the given action, names copied; -1 when the registry is full or
// a name does not fit. hidden may be null for actions that do not use it.
// Call with the signals held (DeadlySignalsHeld) when the entry must appear
// together with the file it describes.
int register_cleanup(int dir_fd, const char* name, const char* hidden, CleanupAction action);

// Changes what an entry does; CleanupAction::None releases it.
void set_cleanup(int entry, CleanupAction action);

// Changes an entry's names and action at once (its directory stays), for a
// step that moves a file from one name to another. Returns 0, or -1 when a
// name does not fit (the entry is then unchanged).
int reset_cleanup(int entry, const char* name, const char* hidden, CleanupAction action);

// Carries out an entry now (as a handler would) and releases it.
void run_cleanup(int entry);

// Holds the deadly signals back for a scope: a signal that comes meanwhile
// is handled when the scope ends, once the registry says what the step did.
struct DeadlySignalsHeld {
    sigset_t previous;
    DeadlySignalsHeld();
    ~DeadlySignalsHeld();
    // Keeps the signals held after the scope too, for the rest of the
    // process: one that comes is never handled, and the process ends as it
    // goes on to end (for a run past a step that cannot be taken back).
    void keep_held();
    DeadlySignalsHeld(const DeadlySignalsHeld&) = delete;
    DeadlySignalsHeld& operator=(const DeadlySignalsHeld&) = delete;
};
