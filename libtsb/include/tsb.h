/*
 * libtsb: reads, checks, digests and builds sensor download files (.tsb) and
 * plain package files (.lvq) from C. The programs Vendrak, Ostrel and tsbinfo
 * are built on the same code, so a file means the same here as there.
 *
 * Conventions
 * - Every call that can fail returns an int: TSB_OK (0) or a negative
 *   TSB_E_* code; tsb_strerror() names a code. The handle keeps a one-line
 *   message for its last failure (tsb_file_error(), tsb_build_error()).
 * - Handles are opaque. Calls on different handles may run at the same time
 *   on different threads; one handle is used by one thread at a time.
 * - The library never prints, never exits and installs no signal handler.
 *   Messages of a build go to the caller's callback, if one is set.
 * - Builds on different handles run at the same time on different threads,
 *   each with its own messages, inputs and files; a build takes no lock,
 *   uses no process-wide state and leaves the C library's option parser
 *   (optind, optarg, ...) alone, so other threads may parse options
 *   meanwhile. Reading handles never wait for a build.
 * - Strings and records handed out stay valid until the handle is freed or
 *   the call that made them runs again on it (a new open, check or build).
 */
#ifndef TSB_H
#define TSB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TSB_API __attribute__((visibility("default")))
#else
#define TSB_API
#endif

#define TSB_VERSION_MAJOR 1
#define TSB_VERSION_MINOR 1
#define TSB_VERSION_PATCH 1

/* The library's version as "MAJOR.MINOR.PATCH". */
TSB_API const char* tsb_version(void);

/* ---- Error codes ------------------------------------------------------ */

enum {
    TSB_OK = 0,
    TSB_E_ARGUMENT = -1,        /* a null handle or pointer, an index out of range, a
                                   string too long */
    TSB_E_INPUT = -2,           /* the input cannot be used: missing, a directory, not
                                   a regular file, too large */
    TSB_E_IO = -3,              /* a read or a write failed */
    TSB_E_NOMEM = -4,           /* out of memory */
    TSB_E_STATE = -5,           /* the handle is not ready for this call (no file open) */
    TSB_E_ABSENT = -6,          /* the file has no such part (no weights, no trailer,
                                   no register records, no digest for it) */
    TSB_E_DAMAGED = -7,         /* the part is there but cannot be given whole */
    TSB_E_SPACE = -8,           /* the caller's buffer is too small; the length needed
                                   is reported */
    TSB_E_CHANGED = -9,         /* the file changed while it was read */
    TSB_E_PARAMETER = -10,      /* a build refused its options ("Parameter Error") */
    TSB_E_PARAMETER_FILE = -11, /* a build refused its parameter file
                                   ("Parameter File Error") */
    TSB_E_DATA = -12,           /* a build refused its input data ("Data Error") */
    TSB_E_INTERNAL = -13        /* a build failed for a reason of the machine
                                   ("Internal Error") */
};

/* A short description of code; "unknown error" for a code not listed. */
TSB_API const char* tsb_strerror(int code);

/* ---- Opening a file --------------------------------------------------- */

typedef struct tsb_file tsb_file;

/* A new handle with no file open; NULL without memory. */
TSB_API tsb_file* tsb_file_new(void);
/* Frees the handle and everything it handed out. NULL is allowed. */
TSB_API void tsb_file_free(tsb_file* file);

/* The one-line message of the handle's last failure; "" when none. */
TSB_API const char* tsb_file_error(const tsb_file* file);

/*
 * Opens a file and reads its structure, as tsbinfo reads FILE. A damaged
 * file opens: what is wrong with it is what tsb_check() reports. Opening
 * again replaces what the handle held.
 * - tsb_open_path: a regular file by name, read where it lies.
 * - tsb_open_fd: an open descriptor, read through a duplicate (the caller
 *   keeps fd): a regular file by offset, a pipe read whole.
 * - tsb_open_memory: size bytes at data, copied.
 * A pipe or a block of memory is taken up to 64 MiB (TSB_E_INPUT beyond).
 */
TSB_API int tsb_open_path(tsb_file* file, const char* path);
TSB_API int tsb_open_fd(tsb_file* file, int fd);
TSB_API int tsb_open_memory(tsb_file* file, const void* data, size_t size);

/* ---- What the file holds ---------------------------------------------- */

typedef struct tsb_summary {
    uint64_t file_size;
    int plain;             /* 1: a plain package file (.lvq), no trailer */
    size_t package_count;  /* packages the reader found */
    int packages_complete; /* 1: every package could be read to its end */
    uint64_t packages_end; /* offset where the packages end */
    int has_trailer;       /* 1: a trailer archive follows the packages */
    uint64_t trailer_offset;
    char packet_version[17]; /* the first package's version field, NUL-terminated */
} tsb_summary;

TSB_API int tsb_get_summary(const tsb_file* file, tsb_summary* summary);

typedef struct tsb_package {
    uint32_t index;         /* 0 for the first package */
    uint64_t offset;        /* in the file */
    uint32_t length;        /* bytes in the file */
    uint32_t download_size; /* as the header gives it */
    uint16_t current_num;   /* header fields */
    uint16_t total_num;
    uint8_t flag;
    size_t image_count; /* image blocks found */
} tsb_package;

TSB_API int tsb_get_package(const tsb_file* file, size_t package, tsb_package* info);

typedef struct tsb_image {
    uint32_t target_id; /* 16 for a weights chunk */
    uint32_t target_addr;
    uint32_t image_size;  /* as the header gives it */
    char version[17];     /* the version field, NUL-terminated */
    uint64_t data_offset; /* of the data in the file */
    uint32_t data_length; /* data bytes without the pad bytes */
    int chunk_index;      /* weights chunk number from 0; -1 for firmware */
    int whole;            /* 1: the data can be read (tsb_read_image) */
} tsb_image;

TSB_API int tsb_get_image(const tsb_file* file, size_t package, size_t image, tsb_image* info);

/*
 * Data reads: copy the bytes, in plain byte order, into dst. *length is set to
 * the length of the data whatever happens, so a call with capacity 0 asks for
 * it; TSB_E_SPACE when capacity is smaller.
 */
TSB_API int tsb_read_image(tsb_file* file, size_t package, size_t image, void* dst, size_t capacity,
                           size_t* length);

typedef struct tsb_weights {
    size_t chunk_count;
    uint64_t size; /* bytes of weights, all chunks together */
    char version[17];
    int whole; /* 1: every chunk is there and sound */
} tsb_weights;

/* TSB_E_ABSENT for a set without weights. */
TSB_API int tsb_get_weights(const tsb_file* file, tsb_weights* info);
TSB_API int tsb_read_weights(tsb_file* file, void* dst, size_t capacity, size_t* length);

typedef struct tsb_member {
    const char* name;
    uint64_t size;
    uint32_t mode;        /* file type and permission bits */
    uint64_t data_offset; /* in the file */
    int readable;         /* 1: tsb_read_member gives its data */
} tsb_member;

/* Members of the trailer, in order; 0 without a trailer. */
TSB_API size_t tsb_member_count(const tsb_file* file);
TSB_API int tsb_get_member(const tsb_file* file, size_t member, tsb_member* info);
TSB_API int tsb_read_member(tsb_file* file, size_t member, void* dst, size_t capacity,
                            size_t* length);

typedef struct tsb_register {
    uint16_t address;
    uint8_t size; /* access width in bytes */
    uint32_t value;
} tsb_register;

/* The register-write records of the trailer ("vsr820_regs"), 56 in a sound
 * file; 0 when there are none. */
TSB_API size_t tsb_register_count(const tsb_file* file);
TSB_API int tsb_get_register(const tsb_file* file, size_t record, tsb_register* info);

/* ---- Checking ---------------------------------------------------------- */

typedef struct tsb_problem {
    uint64_t offset; /* in the file */
    const char* id;  /* stable name of the kind, as tsbinfo --json gives it */
    const char* message;
} tsb_problem;

/*
 * Checks the file as tsbinfo --check does: *sound is set to 1 when it is
 * sound, else 0; the problems and warnings are kept on the handle, sorted by
 * offset, with the same ids and messages as tsbinfo gives.
 */
TSB_API int tsb_check(tsb_file* file, int* sound);
TSB_API size_t tsb_problem_count(const tsb_file* file);
TSB_API int tsb_get_problem(const tsb_file* file, size_t problem, tsb_problem* info);
TSB_API size_t tsb_warning_count(const tsb_file* file);
TSB_API int tsb_get_warning(const tsb_file* file, size_t warning, tsb_problem* info);

/* ---- Digests ----------------------------------------------------------- */

/* SHA-256 digests as tsbinfo reports them, each equal to sha256sum of the
 * file tsbinfo --extract writes for that part. */
typedef enum tsb_digest_kind {
    TSB_DIGEST_FILE = 0,        /* the whole file */
    TSB_DIGEST_PACKAGE_SET = 1, /* all packages in plain byte order (packages.lvq) */
    TSB_DIGEST_PACKAGE = 2,     /* package index, in plain byte order */
    TSB_DIGEST_IMAGE = 3,       /* image sub of package index, without pad bytes */
    TSB_DIGEST_WEIGHTS = 4,     /* the weights put together from their chunks */
    TSB_DIGEST_MEMBER = 5       /* trailer member index */
} tsb_digest_kind;

/* Sets *hex to 64 lower-case hexadecimal digits. The digests of a kind are
 * worked out at the first call for that kind, each costing a pass over its
 * own bytes. TSB_E_ABSENT where tsbinfo gives no digest. */
TSB_API int tsb_get_digest(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                           const char** hex);

/* ---- Building ---------------------------------------------------------- */

/*
 * A build runs the packager's or the converter's own steps in this process,
 * on a request made from the handle's settings (no command line is made or
 * parsed), and gives the same bytes and messages as the programs for the
 * same inputs:
 *   tsb_build_run      as Vendrak [-r NETWORK_INFO] [-v VERSION] [-o PREFIX] PARAMETER_FILE
 *   tsb_build_convert  as Ostrel [-r NETWORK_INFO] [-o OUTPUT] PACKAGE_FILE
 * Inputs are files by name or bytes the caller hands over (the *_data calls,
 * copied at the call). Relative names are taken from the base folder
 * (tsb_build_set_base_dir, tsb_build_set_base_fd), else from the process's
 * current directory, as the programs take them. Each run has its own
 * inputs (each file opened and read once), messages and list of files to
 * remove if it fails: builds on different handles run at the same time.
 *
 * A build into a file never leaves a half-written file under its name: the
 * new bytes go into a new file beside it, unnamed where the file system
 * allows, which replaces the earlier file only once everything was written
 * and synced. The library installs no handler for the signals that end a
 * process, so a process ended during a build is not cleaned up after: an
 * unnamed new file vanishes with it; a file system without unnamed files,
 * and the moment of the final rename, leave a hidden ".NAME.XXXXXXXX" file
 * beside the output; the earlier file stays whole, except where it has to be
 * written over in place (its directory takes no new file) and the process is
 * ended during that last copy.
 */

typedef struct tsb_build tsb_build;

enum { TSB_STREAM_OUTPUT = 1, TSB_STREAM_ERROR = 2 };

/* Receives each message of a run word for word (whole lines, line breaks
 * included) with the stream the program prints it on, the verdict line of a
 * refused run included ("Data Error"). The messages are handed over in order
 * when the run is over, on the thread that called the run (the callback may
 * start a build of its own). */
typedef void (*tsb_message_fn)(void* context, int stream, const char* text, size_t length);

/* A new build description; NULL without memory. */
TSB_API tsb_build* tsb_build_new(void);
TSB_API void tsb_build_free(tsb_build* build);
/* The message of the handle's last failure: for a refused run, the first
 * line of the program's first diagnostic (never a warning, never the
 * network loader's notice that a load starts), or its verdict when it gave
 * none; "" after a run that succeeded. */
TSB_API const char* tsb_build_error(const tsb_build* build);

/* Sets the callback for the messages of later runs; NULL drops them. */
TSB_API int tsb_build_set_messages(tsb_build* build, tsb_message_fn receive, void* context);

/* What the build reads. Either a parameter file (by name or as its bytes),
 * or images added one by one as a parameter file's [IMAGE_FILE] sections
 * name them (file or bytes, target id, target address, version), in the
 * order of the sections: the same bytes and the same messages as the run
 * from a parameter file that holds them. The weights are the image of
 * target 0x10. Refused with TSB_E_ARGUMENT and a message that says why:
 * mixing a parameter file and images, a null or empty path, a file name of
 * more than 255 characters, a version (image or packet) of more than 16, a
 * target the packager takes no image for (it takes 0x04, 0x08 to 0x0C and
 * the weights 0x10), and a second image for a target (the packager would
 * use the first and pass over the second; a parameter file keeps that rule).
 * A null version is a section without version_str. A null network
 * information file or packet version leaves -r or -v out. Bytes go by the
 * names "(image 0xNN in memory)", "(parameter file in memory)" and "(network
 * information in memory)" in messages. The converter uses only the network
 * information. */
TSB_API int tsb_build_set_parameter_file(tsb_build* build, const char* path);
TSB_API int tsb_build_add_image(tsb_build* build, const char* path, uint32_t target_id,
                                uint32_t target_addr, const char* version);
TSB_API int tsb_build_set_network_info(tsb_build* build, const char* path);
TSB_API int tsb_build_set_version(tsb_build* build, const char* packet_version);
TSB_API int tsb_build_set_parameter_data(tsb_build* build, const void* data, size_t size);
TSB_API int tsb_build_add_image_data(tsb_build* build, const void* data, size_t size,
                                     uint32_t target_id, uint32_t target_addr,
                                     const char* version);
TSB_API int tsb_build_set_network_info_data(tsb_build* build, const void* data, size_t size);

/* The folder relative names (inputs and output) are taken from: a path
 * (opened now) or a directory descriptor (duplicated: the caller keeps
 * dir_fd). NULL or a negative descriptor: the current directory again.
 * TSB_E_INPUT for a path that is no folder, TSB_E_ARGUMENT for a descriptor
 * that is none. Messages name an output in the folder by the folder's path
 * joined with its name ("/proc/self/fd/N/NAME" for a descriptor). */
TSB_API int tsb_build_set_base_dir(tsb_build* build, const char* path);
TSB_API int tsb_build_set_base_fd(tsb_build* build, int dir_fd);

/*
 * Runs the packager (tsb_build_run) or the converter on a plain package file
 * (tsb_build_convert, or tsb_build_convert_data on its bytes, named
 * "(package file in memory)" in messages). With output_path, the file is
 * written whole and takes that name only when everything was written (the
 * earlier file is kept otherwise); tsb_build_run's output_path ends in ".tsb"
 * after a name (the packager's -o PREFIX is the path without it), of at most
 * 259 characters; tsb_build_convert's has at most 255 (both with the base
 * folder's path joined). With a null output_path the bytes are kept in
 * memory (tsb_build_output) and messages name them "(memory)"; no name is
 * judged for them (the programs' default output name in the current
 * directory plays no part). A refused run returns TSB_E_PARAMETER,
 * TSB_E_PARAMETER_FILE, TSB_E_DATA or TSB_E_INTERNAL, with the program's
 * diagnostic as the message (tsb_build_error); TSB_E_STATE, with a message
 * that says so, when neither a parameter file nor an image was given.
 */
TSB_API int tsb_build_run(tsb_build* build, const char* output_path);
TSB_API int tsb_build_convert(tsb_build* build, const char* package_file, const char* output_path);
TSB_API int tsb_build_convert_data(tsb_build* build, const void* data, size_t size,
                                   const char* output_path);

/* The bytes the last run built in memory, valid until the next run on the
 * handle or its free; TSB_E_STATE when the last run wrote a file, failed, or
 * there was none. */
TSB_API int tsb_build_output(const tsb_build* build, const void** data, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TSB_H */
