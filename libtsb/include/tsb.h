/*
 * libtsb: reads, checks, digests and builds sensor download files (.tsb) and
 * plain package files (.lvq) from C. The programs Vendrak, Ostrel and tsbinfo
 * are built on the same code, so a file means the same here as there.
 *
 * Conventions
 * - Every call that can fail returns an int: TSB_OK (0) or a negative
 *   TSB_E_* code; tsb_strerror() names a code. Every failing call on a
 *   handle (but a null one) leaves a one-line message naming the file or
 *   the argument and what went wrong (tsb_file_error(), tsb_build_error()),
 *   and the errno behind it where the system refused something
 *   (tsb_file_errno()). Calls that only count (tsb_member_count() and the
 *   like) never change the message. Messages number packages, images and
 *   records from 1, as tsbinfo does; the calls take indexes from 0.
 * - The library starts no thread of its own unless the caller allows it
 *   (tsb_file_set_helper_thread()).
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
/* The header's version as one number, MAJOR * 10000 + MINOR * 100 + PATCH,
 * for #if TSB_VERSION_NUMBER >= 10200. */
#define TSB_VERSION_NUMBER (TSB_VERSION_MAJOR * 10000 + TSB_VERSION_MINOR * 100 + TSB_VERSION_PATCH)

/* The library's version as "MAJOR.MINOR.PATCH", and as TSB_VERSION_NUMBER
 * gives it: those of the library loaded at run time, which may be newer
 * than the header a program was built with. */
TSB_API const char* tsb_version(void);
TSB_API int tsb_version_number(void);

/* ---- Error codes ------------------------------------------------------ */

enum {
    TSB_OK = 0,
    TSB_E_ARGUMENT = -1,        /* a null handle or pointer, an index out of range, a
                                   string too long */
    TSB_E_INPUT = -2,           /* the input cannot be used: missing, a directory, not
                                   a regular file, too large */
    TSB_E_IO = -3,              /* a read or a write failed */
    TSB_E_NOMEM = -4,           /* out of memory (tsb_file_errno() gives ENOMEM) */
    TSB_E_STATE = -5,           /* the handle is not ready for this call (no file open) */
    TSB_E_ABSENT = -6,          /* the file has no such part (no weights, no trailer,
                                   no register records, no digest for it) */
    TSB_E_DAMAGED = -7,         /* the part is there but cannot be given whole */
    TSB_E_SPACE = -8,           /* the caller's buffer is too small; the length needed
                                   is reported */
    TSB_E_CHANGED = -9,         /* the file changed (was rewritten, cut short or grown)
                                   after the open; the handle drops it and holds no
                                   file until the next open */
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
/* The errno behind the handle's last failure (ENOENT for a missing file,
 * ENOMEM without memory, EFBIG for an input over the size limit, ETIMEDOUT
 * for a descriptor that gave nothing in time, ECANCELED for an open the
 * read callback cancelled); 0 when the system refused nothing (a damaged
 * part, an index out of range) or there was no failure. */
TSB_API int tsb_file_errno(const tsb_file* file);

/*
 * Settings of a handle, kept across its opens.
 * - tsb_file_set_size_limit: the most bytes an input may hold, for every
 *   kind of open: 64 MiB unless set, more than any .tsb file holds. A
 *   larger regular file is refused (TSB_E_INPUT, errno EFBIG) before any
 *   of it is read; a pipe, a callback or a block of memory once it gives
 *   more.
 * - tsb_file_set_wait: how long tsb_open_fd waits for the next bytes of a
 *   descriptor the caller set non-blocking (O_NONBLOCK), with poll(2):
 *   10000 ms unless set; -1 waits without end. When nothing comes in that
 *   time the open fails (TSB_E_INPUT, errno ETIMEDOUT). A blocking
 *   descriptor is read as the caller made it: a read that blocks waits;
 *   tsb_open_callbacks gives a caller a read it can cancel.
 * - tsb_file_set_helper_thread: with allow 1, tsb_get_digest may work on a
 *   second thread it starts and joins within the call, for digests over
 *   more than a few MiB. That thread is placed (sched_setaffinity) on the
 *   processors the calling thread may use but the one it runs on, when
 *   there are two or more; the calling thread's own placement is never
 *   changed. Unless allowed (the default), every digest is worked out on
 *   the calling thread and the library starts no thread.
 */
TSB_API int tsb_file_set_size_limit(tsb_file* file, uint64_t bytes);
TSB_API int tsb_file_set_wait(tsb_file* file, int milliseconds);
TSB_API int tsb_file_set_helper_thread(tsb_file* file, int allow);

/*
 * Opens a file and reads its structure, as tsbinfo reads FILE. A damaged
 * file opens: what is wrong with it is what tsb_check() reports. Opening
 * again replaces what the handle held.
 * - tsb_open_path: a regular file by name, read where it lies.
 * - tsb_open_fd: an open descriptor, read through a duplicate (the caller
 *   keeps fd and its offset): a regular file from byte 0, by offset,
 *   whatever the descriptor's offset; a pipe, a FIFO or a socket read
 *   whole from where it stands. One that gives no bytes at all (a FIFO
 *   without a writer, opened non-blocking, reads as ended at once) is
 *   refused (TSB_E_INPUT).
 * - tsb_open_memory: size bytes at data, copied; size 0 (data may then be
 *   null) opens an empty file, which tsb_check() finds holds no package.
 * - tsb_open_callbacks: the bytes read calls give, read whole (see below).
 * Every input is taken up to the handle's size limit (TSB_E_INPUT beyond).
 * A failed open leaves no file open.
 */
TSB_API int tsb_open_path(tsb_file* file, const char* path);
TSB_API int tsb_open_fd(tsb_file* file, int fd);
TSB_API int tsb_open_memory(tsb_file* file, const void* data, size_t size);

/*
 * Reads the file from callbacks, as an archive library opens one: read is
 * called, on the calling thread, until it returns 0 at the end; it fills
 * at most size bytes at buffer and returns how many it gave, or -1 with
 * errno set when it fails (TSB_E_IO; errno ECANCELED cancels the open, with
 * a message saying so). close, when not null, is called once before the
 * call returns, whatever happened (a close that returns non-zero fails an
 * open that had succeeded). Neither is called after the open.
 */
typedef ptrdiff_t (*tsb_read_fn)(void* context, void* buffer, size_t size);
typedef int (*tsb_close_fn)(void* context);
TSB_API int tsb_open_callbacks(tsb_file* file, tsb_read_fn read, tsb_close_fn close,
                               void* context);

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

/*
 * The bytes of package index: TSB_ORDER_STORED as the file stores them (a
 * .tsb file with every 4-byte word reversed; a plain package file as it
 * is), TSB_ORDER_PLAIN in plain byte order, as a plain package file holds
 * them. TSB_E_DAMAGED for a package that cannot be read to its end.
 */
typedef enum tsb_byte_order { TSB_ORDER_STORED = 0, TSB_ORDER_PLAIN = 1 } tsb_byte_order;
TSB_API int tsb_read_package(tsb_file* file, size_t package, tsb_byte_order order, void* dst,
                             size_t capacity, size_t* length);

/* The plain package file (.lvq) of the file: every package in plain byte
 * order, one after the other, the file tsbinfo --extract writes as
 * packages.lvq and the converter takes. TSB_E_ABSENT without packages,
 * TSB_E_DAMAGED when a package cannot be read to its end. */
TSB_API int tsb_read_package_file(tsb_file* file, void* dst, size_t capacity, size_t* length);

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
 * worked out together at the first call for that kind (all packages' at the
 * first TSB_DIGEST_PACKAGE call, say), each costing a pass over its own
 * bytes, on the calling thread unless a helper thread is allowed
 * (tsb_file_set_helper_thread()). TSB_E_ABSENT where tsbinfo gives no
 * digest; TSB_E_ARGUMENT for a kind not listed. */
TSB_API int tsb_get_digest(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                           const char** hex);

/* ---- Analysis ---------------------------------------------------------- */

/* The figures tsbinfo reports of a file, with the same answers. The calls
 * that take a non-const handle check the file first when tsb_check() has
 * not run on it (the register groups and the register network need no
 * check). */

typedef enum tsb_headroom_edge {
    TSB_EDGE_NEXT_PACKAGE = 0, /* one byte more needs one more package */
    TSB_EDGE_REFUSED = 1       /* one byte more and the packager refuses the set */
} tsb_headroom_edge;

/* How much a set may grow before the packager, rebuilding it with larger
 * inputs, needs one more package or refuses it ("headroom" of tsbinfo). */
typedef struct tsb_headroom {
    int given;                  /* 1: the weights figures are given */
    uint64_t weights;           /* more weights bytes the set's packages take */
    tsb_headroom_edge weights_edge;
    uint64_t weights_to_limit;  /* more weights bytes before the set is full */
    int firmware_given;         /* 1: the firmware figure is given */
    uint64_t firmware;          /* more firmware bytes the first package takes */
    tsb_headroom_edge firmware_edge;
    const char* note;           /* why a figure is not given; NULL when all are */
} tsb_headroom;

TSB_API int tsb_get_headroom(tsb_file* file, tsb_headroom* info);

/* What the embedded network_info.txt describes ("network_info" of tsbinfo
 * --json): its networks with their input and output tensors. TSB_E_ABSENT
 * when the file carries none the loader takes. */
typedef struct tsb_network_info {
    size_t network_count;
    const char* network_id;    /* the networkID value as written; NULL without the key */
    const char* ap_param_size; /* the apParamSize value as written; NULL without it */
} tsb_network_info;

typedef struct tsb_network {
    uint16_t width; /* the input tensor */
    uint16_t height;
    uint32_t aligned_width;
    uint32_t aligned_height;
    const char* format; /* the inputTensorFormat word */
    int32_t format_code;
    uint32_t input_size; /* bytes */
    uint16_t dnn_header_size;
    size_t output_count;
} tsb_network;

typedef struct tsb_tensor {
    uint32_t dimension_size;
    uint8_t padding;
    uint8_t bytes_per_element;
    uint32_t size; /* (dimension_size + padding) * bytes_per_element */
} tsb_tensor;

TSB_API int tsb_get_network_info(tsb_file* file, tsb_network_info* info);
TSB_API int tsb_get_network(tsb_file* file, size_t network, tsb_network* info);
TSB_API int tsb_get_output_tensor(tsb_file* file, size_t network, size_t output,
                                  tsb_tensor* info);

/* The group of register record index in the project's register list ("?"
 * when the record's slot does not match the list), as tsbinfo names it. */
TSB_API int tsb_get_register_group(const tsb_file* file, size_t record, const char** group);

/* The network the register records imply ("network" of tsbinfo --json):
 * TSB_E_ABSENT unless the mode record and both size records are there. */
typedef struct tsb_register_network {
    const char* sequence; /* "three-channel", "single-channel", "Bayer" or "unknown" */
    uint32_t mode;
    uint32_t input_units;  /* of unit_size bytes */
    uint32_t output_units;
    uint32_t unit_size;
} tsb_register_network;

TSB_API int tsb_get_register_network(const tsb_file* file, tsb_register_network* info);

/*
 * Compares the files open on a and b as tsbinfo --diff A B does, by what
 * they carry: the result and the differences are kept on a until its next
 * open or comparison. same is 1 when there is no difference (tsbinfo's exit
 * status 0); first_byte is the first offset where the bytes differ, -1 when
 * they are the same bytes. A side that --check finds damaged is compared as
 * far as it can be read, its first problem kept (tsb_get_comparison_damage,
 * side 0 for a, 1 for b: TSB_E_ABSENT when that side is not damaged).
 * TSB_E_INPUT when a file cannot be compared at all.
 */
typedef struct tsb_comparison {
    int same;
    int64_t first_byte;
    size_t difference_count;
    int a_damaged;
    int b_damaged;
} tsb_comparison;

typedef enum tsb_value_kind {
    TSB_VALUE_ABSENT = 0, /* the item is not on that side */
    TSB_VALUE_NUMBER = 1,
    TSB_VALUE_TEXT = 2,   /* bytes as the file holds them (text, text_length) */
    TSB_VALUE_DIGEST = 3  /* 64 lower-case hexadecimal digits in text */
} tsb_value_kind;

typedef struct tsb_value {
    tsb_value_kind kind;
    uint64_t number;
    const char* text; /* NUL-terminated; NULL unless a text or digest */
    size_t text_length;
} tsb_value;

/* One difference, in tsbinfo --json's terms ("what", "target", ...): the
 * numbers that do not apply are -1 (occurrence 0), the texts NULL. */
typedef struct tsb_difference {
    const char* what; /* the item and field, "image.sha256", "file", ... */
    int64_t target;   /* image differences: the target id */
    int64_t index;    /* register differences: the record's number from 1 */
    int64_t addr;     /* register differences: the record's address */
    const char* group; /* register differences: its group; NULL off the list */
    const char* key;   /* network_info.txt differences: the key's bytes */
    size_t key_length;
    uint32_t occurrence; /* of that key in the file, from 1 */
    int64_t offset;      /* first differing byte of an image, the weights, the file */
    tsb_value a;
    tsb_value b;
} tsb_difference;

TSB_API int tsb_compare(tsb_file* a, tsb_file* b, tsb_comparison* result);
TSB_API int tsb_get_difference(const tsb_file* a, size_t difference, tsb_difference* info);
TSB_API int tsb_get_comparison_damage(const tsb_file* a, int side, tsb_problem* info);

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
