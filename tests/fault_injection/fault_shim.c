// Test-only library, loaded with LD_PRELOAD, that makes one chosen call of the
// C library fail on purpose, so that the tests can run every failure path of
// the programs. The programs themselves read no environment; only this library
// does:
//
//   SDT_FAULT=<kind>:<n>        the n-th call (from 1) of that kind fails
//   SDT_FAULT_SIGNAL=<kind>:<n>:<signal>
//                               at the n-th call of that kind, before it runs,
//                               the process raises the signal (a number)
//   SDT_FAULT_PLANT=<kind>:<n>:<path>
//                               at the n-th call of that kind, before it runs,
//                               a file "planted\n" is created at path
//   SDT_FAULT_NO_TMPFILE=1      every open of an unnamed file (O_TMPFILE)
//                               fails with EOPNOTSUPP, as on a file system
//                               without them; such opens are not counted
//   SDT_FAULT_NO_EXCHANGE=1     every renameat2 with RENAME_EXCHANGE fails with
//                               EINVAL, as on a file system that cannot
//                               exchange two names (FUSE); such calls are not
//                               counted
//   SDT_FAULT_NO_LINKS=1        as on FAT or FUSE exFAT: every renameat2 with
//                               RENAME_NOREPLACE fails with EINVAL and every
//                               link or linkat with EPERM; such calls are not
//                               counted (give SDT_FAULT_NO_TMPFILE and
//                               SDT_FAULT_NO_EXCHANGE with it for the whole
//                               condition)
//   SDT_FAULT_SHRINK=<path>:<n>:<size>
//                               at the n-th fstat, before it runs, the file at
//                               path is truncated to size bytes
//   SDT_FAULT_SHRINK_KIND=<kind>
//                               the shrink comes at the n-th call of this
//                               kind instead of the n-th fstat
//   SDT_FAULT_OVERWRITE=<file>  the shrink first writes the bytes of file over
//                               the start of path (a file rewritten in place)
//   SDT_FAULT_RENAME_OVER=<file>
//                               in place of the shrink, file is renamed over
//                               path (a file replaced whole, as by mv)
//   SDT_FAULT_REPORT=<file>     receives one line "<kind> <n> <detail>" when
//                               the fault (or the shrink) has been applied
//   SDT_FAULT_TRACE=<file>      receives every counted call, runs of equal
//                               calls folded: "<kind> <first n> <count> <detail>"
//
// Kinds: malloc calloc open fopen fstat stat read lseek fwrite fflush fclose
// fgets (a failing line read sets the stream's error flag) write close rename
// link fsync unlink; "read" also counts pread;
// "malloc" also counts the aligned allocations (aligned_alloc, posix_memalign,
// memalign), "open" also openat, "unlink" also unlinkat (the detail is the name; a
// failing one removes nothing, EACCES), "rename" also renameat and renameat2, "link"
// also linkat (the detail of both is the new name), "fsync" also fdatasync (the detail is the
// descriptor's path). A failing write writes nothing (ENOSPC), a failing close still closes (EIO),
// a failing rename or link does nothing (EACCES), a failing fsync syncs nothing (EIO). Counting
// covers the program's own calls from the start of main to its return; calls that the C library
// makes inside one of the calls above (fopen allocating its buffer, say) are not counted, and
// neither are those of the dynamic loader or of start-up code. The library allocates nothing
// itself.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum Kind {
    kMalloc,
    kCalloc,
    kOpen,
    kFopen,
    kFstat,
    kStat,
    kRead,
    kLseek,
    kFwrite,
    kFflush,
    kFclose,
    kFgets,
    kWrite,
    kClose,
    kRename,
    kLink,
    kFsync,
    kUnlink,
    kKindCount
};

static const char* const kKindNames[kKindCount] = {
    "malloc", "calloc", "open",  "fopen", "fstat", "stat",   "read", "lseek", "fwrite",
    "fflush", "fclose", "fgets", "write", "close", "rename", "link", "fsync", "unlink"};

// Configuration, read once before main.
static int g_fault_kind = -1;
static unsigned long g_fault_index;
static char g_shrink_path[4096];
static unsigned long g_shrink_index;
static off_t g_shrink_size;
static int g_shrink_kind = -1;  // kFstat unless SDT_FAULT_SHRINK_KIND says otherwise
static char g_overwrite_path[4096];
static char g_rename_over_path[4096];
static int g_no_tmpfile;
static int g_no_exchange;
static int g_no_links;
static int g_signal_kind = -1;
static unsigned long g_signal_index;
static int g_signal_number;
static int g_plant_kind = -1;
static unsigned long g_plant_index;
static char g_plant_path[4096];
static int g_report_fd = -1;
static int g_trace_fd = -1;

// Counting state. A program may call from several threads (tsbinfo's digest
// lanes read at once): the counts are atomic, each thread has its own depth,
// and the trace is appended to by one thread at a time, so that its indices
// run in order.
static int g_armed;
static unsigned long g_counts[kKindCount];
// > 0 while this thread is inside one of the calls below.
static __thread int t_depth __attribute__((tls_model("initial-exec")));
static char g_trace_lock;  // taken while a call is counted and traced

// The trace folds runs of calls with the same kind and detail into one line.
static int g_trace_kind = -1;
static unsigned long g_trace_first;
static unsigned long g_trace_run;
static char g_trace_detail[512];

// The real functions, found on first use.
static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);
static int (*real_posix_memalign)(void**, size_t, size_t);
static void* (*real_memalign)(size_t, size_t);
static void (*real_free)(void*);
static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static FILE* (*real_fopen)(const char*, const char*);
static FILE* (*real_fopen64)(const char*, const char*);
static int (*real_fstat)(int, struct stat*);
static int (*real_fstat64)(int, struct stat64*);
static int (*real_stat)(const char*, struct stat*);
static int (*real_stat64)(const char*, struct stat64*);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t (*real_pread64)(int, void*, size_t, off64_t);
static off_t (*real_lseek)(int, off_t, int);
static off64_t (*real_lseek64)(int, off64_t, int);
static size_t (*real_fwrite)(const void*, size_t, size_t, FILE*);
static int (*real_fflush)(FILE*);
static int (*real_fclose)(FILE*);
static char* (*real_fgets)(char*, int, FILE*);
static char* (*real_fgets_chk)(char*, size_t, int, FILE*);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_close)(int);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);
static int (*real_link)(const char*, const char*);
static int (*real_linkat)(int, const char*, int, const char*, int);
static int (*real_fsync)(int);
static int (*real_unlink)(const char*);
static int (*real_unlinkat)(int, const char*, int);
static int (*real_fdatasync)(int);

// dlsym may allocate while it looks a name up; those few bytes come from
// here, so that malloc is not entered again before it is known.
static _Alignas(16) unsigned char g_arena[4096];
static size_t g_arena_used;
static int g_resolving;

static void* arena_allocate(size_t size) {
    size_t rounded = (size + 15) & ~(size_t)15;
    if (g_arena_used + rounded > sizeof g_arena) {
        return NULL;
    }
    void* block = g_arena + g_arena_used;
    g_arena_used += rounded;
    return block;
}

static int in_arena(const void* block) {
    const unsigned char* p = (const unsigned char*)block;
    return p >= g_arena && p < g_arena + sizeof g_arena;
}

// dlsym may also free what an earlier failed look-up left behind; those
// blocks are freed once free itself is known.
static void* g_pending_frees[16];
static size_t g_pending_count;

static void* next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == NULL) {
        static const char message[] = "fault_shim: a C library function is missing\n";
        (void)syscall(SYS_write, 2, message, sizeof message - 1);
        _exit(127);
    }
    return symbol;
}

#define RESOLVE(fn, name) (*(void**)(&(fn)) = next_symbol(name))

// Finds every real function in one go, at the first call of any of them. Under
// AddressSanitizer that first call comes while its run-time starts up, which
// is the only time at which its own look-ups may allocate and free.
static int g_resolved;

static void ensure_resolved(void) {
    if (g_resolved || g_resolving) {
        return;
    }
    g_resolving = 1;
    RESOLVE(real_malloc, "malloc");
    RESOLVE(real_calloc, "calloc");
    RESOLVE(real_free, "free");
    RESOLVE(real_aligned_alloc, "aligned_alloc");
    RESOLVE(real_posix_memalign, "posix_memalign");
    RESOLVE(real_memalign, "memalign");
    RESOLVE(real_open, "open");
    RESOLVE(real_open64, "open64");
    RESOLVE(real_fopen, "fopen");
    RESOLVE(real_fopen64, "fopen64");
    RESOLVE(real_fstat, "fstat");
    RESOLVE(real_fstat64, "fstat64");
    RESOLVE(real_stat, "stat");
    RESOLVE(real_stat64, "stat64");
    RESOLVE(real_read, "read");
    RESOLVE(real_pread, "pread");
    RESOLVE(real_pread64, "pread64");
    RESOLVE(real_lseek, "lseek");
    RESOLVE(real_lseek64, "lseek64");
    RESOLVE(real_fwrite, "fwrite");
    RESOLVE(real_fflush, "fflush");
    RESOLVE(real_fclose, "fclose");
    RESOLVE(real_fgets, "fgets");
    RESOLVE(real_fgets_chk, "__fgets_chk");
    RESOLVE(real_openat, "openat");
    RESOLVE(real_openat64, "openat64");
    RESOLVE(real_write, "write");
    RESOLVE(real_close, "close");
    RESOLVE(real_rename, "rename");
    RESOLVE(real_renameat, "renameat");
    RESOLVE(real_renameat2, "renameat2");
    RESOLVE(real_link, "link");
    RESOLVE(real_linkat, "linkat");
    RESOLVE(real_fsync, "fsync");
    RESOLVE(real_unlink, "unlink");
    RESOLVE(real_unlinkat, "unlinkat");
    RESOLVE(real_fdatasync, "fdatasync");
    g_resolving = 0;
    g_resolved = 1;
    while (g_pending_count > 0) {
        real_free(g_pending_frees[--g_pending_count]);
    }
}

// --- reports ----------------------------------------------------------------

// The library's own writes go straight to the kernel, past the write below.
static void write_all(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = syscall(SYS_write, fd, text, length);
        if (n <= 0) {
            return;
        }
        text += n;
        length -= (size_t)n;
    }
}

static void flush_trace(void) {
    if (g_trace_fd < 0 || g_trace_kind < 0) {
        return;
    }
    char line[700];
    int n = snprintf(line, sizeof line, "%s %lu %lu %s\n", kKindNames[g_trace_kind], g_trace_first,
                     g_trace_run, g_trace_detail);
    if (n > 0) {
        write_all(g_trace_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    }
    g_trace_kind = -1;
}

static void trace_call(int kind, unsigned long index, const char* detail) {
    if (g_trace_fd < 0) {
        return;
    }
    if (g_trace_kind == kind && strcmp(g_trace_detail, detail) == 0) {
        ++g_trace_run;
        return;
    }
    flush_trace();
    g_trace_kind = kind;
    g_trace_first = index;
    g_trace_run = 1;
    snprintf(g_trace_detail, sizeof g_trace_detail, "%s", detail);
}

static void report(const char* kind, unsigned long index, const char* detail) {
    if (g_report_fd < 0) {
        return;
    }
    char line[700];
    int n = snprintf(line, sizeof line, "%s %lu %s\n", kind, index, detail);
    if (n > 0) {
        write_all(g_report_fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
    }
}

// What a call is about: the path of a descriptor or stream, or a size.
static void describe_fd(int fd, char* detail, size_t capacity) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, detail, capacity - 1);
    if (n < 0) {
        snprintf(detail, capacity, "fd%d", fd);
        return;
    }
    detail[n] = '\0';
}

static void describe_stream(FILE* stream, char* detail, size_t capacity) {
    if (stream == NULL) {
        snprintf(detail, capacity, "all-streams");
    } else if (stream == stdout) {
        snprintf(detail, capacity, "stdout");
    } else if (stream == stderr) {
        snprintf(detail, capacity, "stderr");
    } else {
        describe_fd(fileno(stream), detail, capacity);
    }
}

static void shrink_if_due(void);

static int counting(void) {
    return g_armed && t_depth == 0;
}

// Counts one call of the program and says whether it is the one to fail. The
// detail is worked out only when a trace or a report needs it.
typedef void (*DescribeFn)(const void* subject, char* detail, size_t capacity);

// Creates the planted file, straight through the kernel.
static void plant_file(void) {
    static const char text[] = "planted\n";
    int fd = (int)syscall(SYS_openat, AT_FDCWD, g_plant_path,
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        write_all(fd, text, sizeof text - 1);
        (void)syscall(SYS_close, fd);
    }
}

static int should_fail(int kind, DescribeFn describe, const void* subject) {
    if (!counting()) {
        return 0;
    }
    // Only a tracing run, which neither fails nor signals, takes the lock.
    const int tracing = g_trace_fd >= 0;
    if (tracing) {
        while (__atomic_test_and_set(&g_trace_lock, __ATOMIC_ACQUIRE)) {
        }
    }
    unsigned long index = __atomic_add_fetch(&g_counts[kind], 1, __ATOMIC_RELAXED);
    int fail = kind == g_fault_kind && index == g_fault_index;
    int signal_due = kind == g_signal_kind && index == g_signal_index;
    int plant_due = kind == g_plant_kind && index == g_plant_index;
    if (tracing || fail || signal_due || plant_due) {
        char detail[512];
        describe(subject, detail, sizeof detail);
        trace_call(kind, index, detail);
        if (fail || signal_due || plant_due) {
            report(kKindNames[kind], index, detail);
        }
    }
    if (tracing) {
        __atomic_clear(&g_trace_lock, __ATOMIC_RELEASE);
    }
    if (kind == g_shrink_kind && kind != kFstat) {
        shrink_if_due();
    }
    if (plant_due) {
        plant_file();
    }
    if (signal_due) {
        raise(g_signal_number);
    }
    return fail;
}

static void describe_text(const void* subject, char* detail, size_t capacity) {
    snprintf(detail, capacity, "%s", (const char*)subject);
}

static void describe_size(const void* subject, char* detail, size_t capacity) {
    snprintf(detail, capacity, "%zu", *(const size_t*)subject);
}

static void describe_fd_subject(const void* subject, char* detail, size_t capacity) {
    describe_fd(*(const int*)subject, detail, capacity);
}

static void describe_stream_subject(const void* subject, char* detail, size_t capacity) {
    describe_stream((FILE*)subject, detail, capacity);
}

// --- configuration and the start of main ------------------------------------

static int open_report_file(const char* variable) {
    const char* path = getenv(variable);
    if (path == NULL || path[0] == '\0') {
        return -1;
    }
    return real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// Reads "<kind>:<n>:<rest>"; returns the kind (or -1) and points rest past
// the second colon.
static int parse_kind_index(const char* text, unsigned long* index, const char** rest) {
    if (text == NULL) {
        return -1;
    }
    const char* colon = strchr(text, ':');
    if (colon == NULL) {
        return -1;
    }
    for (int k = 0; k < kKindCount; ++k) {
        size_t length = strlen(kKindNames[k]);
        if ((size_t)(colon - text) == length && strncmp(text, kKindNames[k], length) == 0) {
            char* end = NULL;
            *index = strtoul(colon + 1, &end, 10);
            if (end == NULL || *end != ':') {
                return -1;
            }
            *rest = end + 1;
            return k;
        }
    }
    return -1;
}

static void read_configuration(void) {
    const char* fault = getenv("SDT_FAULT");
    if (fault != NULL) {
        const char* colon = strchr(fault, ':');
        if (colon != NULL) {
            for (int k = 0; k < kKindCount; ++k) {
                size_t length = strlen(kKindNames[k]);
                if ((size_t)(colon - fault) == length &&
                    strncmp(fault, kKindNames[k], length) == 0) {
                    g_fault_kind = k;
                    g_fault_index = strtoul(colon + 1, NULL, 10);
                }
            }
        }
    }
    const char* shrink = getenv("SDT_FAULT_SHRINK");
    if (shrink != NULL) {
        // <path>:<n>:<size>, the path being everything before the last two colons.
        const char* last = strrchr(shrink, ':');
        const char* middle = NULL;
        for (const char* p = shrink; last != NULL && p < last; ++p) {
            if (*p == ':') {
                middle = p;
            }
        }
        if (middle != NULL && (size_t)(middle - shrink) < sizeof g_shrink_path) {
            memcpy(g_shrink_path, shrink, (size_t)(middle - shrink));
            g_shrink_path[middle - shrink] = '\0';
            g_shrink_index = strtoul(middle + 1, NULL, 10);
            g_shrink_size = (off_t)strtoll(last + 1, NULL, 10);
        }
    }
    const char* shrink_kind = getenv("SDT_FAULT_SHRINK_KIND");
    g_shrink_kind = kFstat;
    for (int k = 0; shrink_kind != NULL && k < kKindCount; ++k) {
        if (strcmp(shrink_kind, kKindNames[k]) == 0) {
            g_shrink_kind = k;
        }
    }
    const char* rename_over = getenv("SDT_FAULT_RENAME_OVER");
    if (rename_over != NULL) {
        snprintf(g_rename_over_path, sizeof g_rename_over_path, "%s", rename_over);
    }
    const char* overwrite = getenv("SDT_FAULT_OVERWRITE");
    if (overwrite != NULL && strlen(overwrite) < sizeof g_overwrite_path) {
        strcpy(g_overwrite_path, overwrite);
    }
    const char* rest = NULL;
    g_signal_kind = parse_kind_index(getenv("SDT_FAULT_SIGNAL"), &g_signal_index, &rest);
    if (g_signal_kind >= 0) {
        g_signal_number = atoi(rest);
    }
    g_plant_kind = parse_kind_index(getenv("SDT_FAULT_PLANT"), &g_plant_index, &rest);
    if (g_plant_kind >= 0 && strlen(rest) < sizeof g_plant_path) {
        memcpy(g_plant_path, rest, strlen(rest) + 1);
    } else {
        g_plant_kind = -1;
    }
    const char* no_tmpfile = getenv("SDT_FAULT_NO_TMPFILE");
    g_no_tmpfile = no_tmpfile != NULL && no_tmpfile[0] == '1';
    const char* no_exchange = getenv("SDT_FAULT_NO_EXCHANGE");
    g_no_exchange = no_exchange != NULL && no_exchange[0] == '1';
    const char* no_links = getenv("SDT_FAULT_NO_LINKS");
    g_no_links = no_links != NULL && no_links[0] == '1';
    g_report_fd = open_report_file("SDT_FAULT_REPORT");
    g_trace_fd = open_report_file("SDT_FAULT_TRACE");
}

typedef int (*MainFn)(int, char**, char**);
static MainFn g_program_main;

static int counted_main(int argc, char** argv, char** envp) {
    g_armed = 1;
    int status = g_program_main(argc, argv, envp);
    g_armed = 0;
    flush_trace();
    return status;
}

int __libc_start_main(MainFn main_fn, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    typedef int (*StartFn)(MainFn, int, char**, void (*)(void), void (*)(void), void (*)(void),
                           void*);
    StartFn real_start;
    *(void**)(&real_start) = next_symbol("__libc_start_main");
    ensure_resolved();
    read_configuration();
    g_program_main = main_fn;
    return real_start(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

__attribute__((destructor)) static void finish_trace(void) {
    g_armed = 0;
    flush_trace();
}

// --- memory -----------------------------------------------------------------

void* malloc(size_t size) {
    if (g_resolving) {
        return arena_allocate(size);
    }
    ensure_resolved();
    if (should_fail(kMalloc, describe_size, &size)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (g_resolving) {
        return arena_allocate(count * size);  // the arena is zero-filled and never reused
    }
    ensure_resolved();
    size_t total = count * size;
    if (should_fail(kCalloc, describe_size, &total)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_calloc(count, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (g_resolving) {
        return NULL;
    }
    ensure_resolved();
    if (should_fail(kMalloc, describe_size, &size)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_aligned_alloc(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    if (g_resolving) {
        return ENOMEM;
    }
    ensure_resolved();
    if (should_fail(kMalloc, describe_size, &size)) {
        return ENOMEM;
    }
    return real_posix_memalign(block, alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    if (g_resolving) {
        return NULL;
    }
    ensure_resolved();
    if (should_fail(kMalloc, describe_size, &size)) {
        errno = ENOMEM;
        return NULL;
    }
    return real_memalign(alignment, size);
}

void free(void* block) {
    if (block == NULL || in_arena(block)) {
        return;
    }
    if (g_resolving) {
        if (g_pending_count < sizeof g_pending_frees / sizeof g_pending_frees[0]) {
            g_pending_frees[g_pending_count++] = block;
        }
        return;
    }
    ensure_resolved();
    real_free(block);
}

// --- files ------------------------------------------------------------------

static int open_with(int (*fn)(const char*, int, ...), const char* path, int flags, va_list args) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        mode = (mode_t)va_arg(args, int);
    }
    if (g_no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (should_fail(kOpen, describe_text, path)) {
        errno = (flags & O_ACCMODE) == O_RDONLY ? EACCES : ENOSPC;
        return -1;
    }
    ++t_depth;
    int fd = fn(path, flags, mode);
    --t_depth;
    return fd;
}

int open(const char* path, int flags, ...) {
    ensure_resolved();
    va_list args;
    va_start(args, flags);
    int fd = open_with(real_open, path, flags, args);
    va_end(args);
    return fd;
}

static int openat_with(int (*fn)(int, const char*, int, ...), int dir_fd, const char* path,
                       int flags, va_list args) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        mode = (mode_t)va_arg(args, int);
    }
    if (g_no_tmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (should_fail(kOpen, describe_text, path)) {
        errno = (flags & O_ACCMODE) == O_RDONLY ? EACCES : ENOSPC;
        return -1;
    }
    ++t_depth;
    int fd = fn(dir_fd, path, flags, mode);
    --t_depth;
    return fd;
}

int openat(int dir_fd, const char* path, int flags, ...) {
    ensure_resolved();
    va_list args;
    va_start(args, flags);
    int fd = openat_with(real_openat, dir_fd, path, flags, args);
    va_end(args);
    return fd;
}

int openat64(int dir_fd, const char* path, int flags, ...) {
    ensure_resolved();
    va_list args;
    va_start(args, flags);
    int fd = openat_with(real_openat64, dir_fd, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    ensure_resolved();
    va_list args;
    va_start(args, flags);
    int fd = open_with(real_open64, path, flags, args);
    va_end(args);
    return fd;
}

static FILE* fopen_with(FILE* (*fn)(const char*, const char*), const char* path, const char* mode) {
    if (should_fail(kFopen, describe_text, path)) {
        errno = mode[0] == 'r' ? EACCES : ENOSPC;
        return NULL;
    }
    ++t_depth;
    FILE* stream = fn(path, mode);
    --t_depth;
    return stream;
}

FILE* fopen(const char* path, const char* mode) {
    ensure_resolved();
    return fopen_with(real_fopen, path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    ensure_resolved();
    return fopen_with(real_fopen64, path, mode);
}

// Writes the bytes of the overwrite file over the start of the shrink path.
static void overwrite_shrink_path(void) {
    int from = real_open(g_overwrite_path, O_RDONLY | O_CLOEXEC);
    int to = real_open(g_shrink_path, O_WRONLY | O_CLOEXEC);
    char block[4096];
    ssize_t n;
    while (from >= 0 && to >= 0 && (n = real_read(from, block, sizeof block)) > 0) {
        write_all(to, block, (size_t)n);
    }
    if (from >= 0) {
        real_close(from);
    }
    if (to >= 0) {
        real_close(to);
    }
}

// Applies the shrink hook when this is its call.
static void shrink_if_due(void) {
    if (g_shrink_path[0] == '\0' ||
        __atomic_load_n(&g_counts[g_shrink_kind], __ATOMIC_RELAXED) != g_shrink_index) {
        return;
    }
    ++t_depth;
    if (g_rename_over_path[0] != '\0') {
        int renamed =
            (int)syscall(SYS_renameat, AT_FDCWD, g_rename_over_path, AT_FDCWD, g_shrink_path);
        --t_depth;
        if (renamed == 0) {
            report("rename-over", g_shrink_index, g_shrink_path);
        }
        return;
    }
    if (g_overwrite_path[0] != '\0') {
        overwrite_shrink_path();
    }
    int shrunk = truncate(g_shrink_path, g_shrink_size);
    --t_depth;
    if (shrunk == 0) {
        report("shrink", g_shrink_index, g_shrink_path);
    }
}

static int fstat_fails(int fd) {
    if (!counting()) {
        return 0;
    }
    int fail = should_fail(kFstat, describe_fd_subject, &fd);
    if (g_shrink_kind == kFstat) {
        shrink_if_due();
    }
    return fail;
}

int fstat(int fd, struct stat* status) {
    ensure_resolved();
    if (fstat_fails(fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    int result = real_fstat(fd, status);
    --t_depth;
    return result;
}

int fstat64(int fd, struct stat64* status) {
    ensure_resolved();
    if (fstat_fails(fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    int result = real_fstat64(fd, status);
    --t_depth;
    return result;
}

int stat(const char* path, struct stat* status) {
    ensure_resolved();
    if (should_fail(kStat, describe_text, path)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    int result = real_stat(path, status);
    --t_depth;
    return result;
}

int stat64(const char* path, struct stat64* status) {
    ensure_resolved();
    if (should_fail(kStat, describe_text, path)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    int result = real_stat64(path, status);
    --t_depth;
    return result;
}

ssize_t read(int fd, void* buffer, size_t length) {
    ensure_resolved();
    if (should_fail(kRead, describe_fd_subject, &fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    ssize_t result = real_read(fd, buffer, length);
    --t_depth;
    return result;
}

ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
    ensure_resolved();
    if (should_fail(kRead, describe_fd_subject, &fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    ssize_t result = real_pread(fd, buffer, length, offset);
    --t_depth;
    return result;
}

ssize_t pread64(int fd, void* buffer, size_t length, off64_t offset) {
    ensure_resolved();
    if (should_fail(kRead, describe_fd_subject, &fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    ssize_t result = real_pread64(fd, buffer, length, offset);
    --t_depth;
    return result;
}

static int lseek_fails(int fd) {
    return should_fail(kLseek, describe_fd_subject, &fd);
}

off_t lseek(int fd, off_t offset, int whence) {
    ensure_resolved();
    if (lseek_fails(fd)) {
        errno = EINVAL;
        return -1;
    }
    ++t_depth;
    off_t result = real_lseek(fd, offset, whence);
    --t_depth;
    return result;
}

off64_t lseek64(int fd, off64_t offset, int whence) {
    ensure_resolved();
    if (lseek_fails(fd)) {
        errno = EINVAL;
        return -1;
    }
    ++t_depth;
    off64_t result = real_lseek64(fd, offset, whence);
    --t_depth;
    return result;
}

static int stream_call_fails(int kind, FILE* stream) {
    return should_fail(kind, describe_stream_subject, stream);
}

// A failing write writes nothing and marks the stream, as a full disk would.
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    ensure_resolved();
    if (stream_call_fails(kFwrite, stream)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = ENOSPC;
        return 0;
    }
    ++t_depth;
    size_t result = real_fwrite(data, size, count, stream);
    --t_depth;
    return result;
}

int fflush(FILE* stream) {
    ensure_resolved();
    if (stream_call_fails(kFflush, stream)) {
        if (stream != NULL) {
            stream->_flags |= _IO_ERR_SEEN;
        }
        errno = ENOSPC;
        return EOF;
    }
    ++t_depth;
    int result = real_fflush(stream);
    --t_depth;
    return result;
}

// A failing close loses what was still buffered, as a full disk would, but
// still releases the stream.
int fclose(FILE* stream) {
    ensure_resolved();
    int fail = stream_call_fails(kFclose, stream);
    ++t_depth;
    if (fail) {
        __fpurge(stream);
    }
    int result = real_fclose(stream);
    --t_depth;
    if (fail) {
        errno = ENOSPC;
        return EOF;
    }
    return result;
}

// A failing line read reads nothing and marks the stream, as an I/O error
// (or a directory opened as a stream) would.
static int fgets_fails(FILE* stream) {
    if (stream_call_fails(kFgets, stream)) {
        stream->_flags |= _IO_ERR_SEEN;
        errno = EIO;
        return 1;
    }
    return 0;
}

char* fgets(char* line, int capacity, FILE* stream) {
    ensure_resolved();
    if (fgets_fails(stream)) {
        return NULL;
    }
    ++t_depth;
    char* result = real_fgets(line, capacity, stream);
    --t_depth;
    return result;
}

char* __fgets_chk(char* line, size_t size, int capacity, FILE* stream) {
    ensure_resolved();
    if (fgets_fails(stream)) {
        return NULL;
    }
    ++t_depth;
    char* result = real_fgets_chk(line, size, capacity, stream);
    --t_depth;
    return result;
}

// --- writing, closing and renaming --------------------------------------------

ssize_t write(int fd, const void* data, size_t length) {
    ensure_resolved();
    if (real_write == NULL) {  // while the real functions are being looked up
        return syscall(SYS_write, fd, data, length);
    }
    if (should_fail(kWrite, describe_fd_subject, &fd)) {
        errno = ENOSPC;
        return -1;
    }
    ++t_depth;
    ssize_t result = real_write(fd, data, length);
    --t_depth;
    return result;
}

int close(int fd) {
    ensure_resolved();
    if (real_close == NULL) {
        return (int)syscall(SYS_close, fd);
    }
    int fail = should_fail(kClose, describe_fd_subject, &fd);
    ++t_depth;
    int result = real_close(fd);
    --t_depth;
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    ensure_resolved();
    if (should_fail(kRename, describe_text, to)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_rename(from, to);
    --t_depth;
    return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    ensure_resolved();
    if (should_fail(kRename, describe_text, to)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_renameat(from_dir, from, to_dir, to);
    --t_depth;
    return result;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    ensure_resolved();
    if (g_no_exchange && (flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (g_no_links && (flags & RENAME_NOREPLACE) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (should_fail(kRename, describe_text, to)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_renameat2(from_dir, from, to_dir, to, flags);
    --t_depth;
    return result;
}

int link(const char* from, const char* to) {
    ensure_resolved();
    if (g_no_links) {
        errno = EPERM;
        return -1;
    }
    if (should_fail(kLink, describe_text, to)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_link(from, to);
    --t_depth;
    return result;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    ensure_resolved();
    if (g_no_links) {
        errno = EPERM;
        return -1;
    }
    if (should_fail(kLink, describe_text, to)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_linkat(from_dir, from, to_dir, to, flags);
    --t_depth;
    return result;
}

// --- syncing ------------------------------------------------------------------

static int sync_with(int (*fn)(int), int fd) {
    if (should_fail(kFsync, describe_fd_subject, &fd)) {
        errno = EIO;
        return -1;
    }
    ++t_depth;
    int result = fn(fd);
    --t_depth;
    return result;
}

int fsync(int fd) {
    ensure_resolved();
    return sync_with(real_fsync, fd);
}

int fdatasync(int fd) {
    ensure_resolved();
    return sync_with(real_fdatasync, fd);
}

// --- removing names -----------------------------------------------------------

int unlink(const char* path) {
    ensure_resolved();
    if (should_fail(kUnlink, describe_text, path)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_unlink(path);
    --t_depth;
    return result;
}

int unlinkat(int dir_fd, const char* path, int flags) {
    ensure_resolved();
    if (should_fail(kUnlink, describe_text, path)) {
        errno = EACCES;
        return -1;
    }
    ++t_depth;
    int result = real_unlinkat(dir_fd, path, flags);
    --t_depth;
    return result;
}
