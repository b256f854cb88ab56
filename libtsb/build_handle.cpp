/*
 * Implements the build handle of the C interface. Setters check the caller's settings and copy
 * them into a tsb_build; tsb_build_run and the convert calls turn those copies into a
 * BuildRequest. Both kinds of build pass through run_request, which writes to a file or to memory,
 * hands on the messages and leaves the reason for a failure in the handle's error. Output built in
 * memory stays on the handle for tsb_build_output until another build starts. A parameter file and
 * single images exclude each other: whichever is given first makes the other refused.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "build_run.h"
#include "build_transcript.h"
#include "cleanup_registry.h"
#include "converter_options.h"
#include "error_text.h"
#include "package_format.h"
#include "packager_options.h"
#include "parameter_file.h"
#include "run_context.h"
#include "scoped_resources.h"
#include "tsb.h"

// Builds: the handle's settings become a build request, which runs in this
// process on a run context of its own (its messages, the inputs it read, its
// own list of files to remove if it fails), so that builds on different
// handles run at the same time on different threads. Nothing here parses
// words, takes a lock or touches the process's signal handling.

namespace {

// The suffix the packager gives its output.
constexpr char kSetSuffix[] = ".tsb";
// sizeof counts the terminating NUL too, so this is 5 - 1 = 4.
constexpr size_t kSetSuffixLength = sizeof kSetSuffix - 1;

// An input the caller named or handed over as bytes.
struct HeldInput {
    // Tells an input that was never given from one given with zero bytes.
    bool given = false;
    std::string name;           // a path, or the name the bytes go by in messages
    std::vector<uint8_t> data;  // the bytes, when in_memory
    bool in_memory = false;

    // The data pointer aims at this object's own bytes, so the HeldInput must stay alive and
    // unchanged until the build has ended. An input that was not given yields a default
    // BuildInput.
    BuildInput as_build_input() const {
        BuildInput input;
        if (given) {
            input.name = name.c_str();
            input.in_memory = in_memory;
            input.data = data.data();
            input.size = data.size();
        }
        return input;
    }
};

// One image of the description. The two target fields have no initial value; add_image fills them
// before the image is stored.
struct HeldImage {
    HeldInput file;
    uint32_t target_id;
    uint32_t target_addr;
    std::string version;
};

// Keeps bytes as an input named name. Returns TSB_OK or TSB_E_NOMEM.
int hold_bytes(HeldInput& input, const char* name, const void* data, size_t size) {
    // An exception must not reach a C caller, so running out of memory becomes a code here. Null
    // data is accepted with size 0, because the range to copy is then empty.
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        input.data.assign(bytes, bytes + size);
        input.name = name;
    } catch (const std::bad_alloc&) {
        return TSB_E_NOMEM;
    }
    // Set only after both copies succeeded, so a first attempt that runs out of memory leaves the
    // input as not given.
    input.given = true;
    input.in_memory = true;
    return TSB_OK;
}

// Keeps the name alone and does not open the file, so a missing file goes unnoticed at this point.
// Bytes held earlier are dropped, since the input is now a path.
int hold_path(HeldInput& input, const char* path) {
    try {
        input.name = path;
    } catch (const std::bad_alloc&) {
        return TSB_E_NOMEM;
    }
    input.data.clear();
    input.given = true;
    input.in_memory = false;
    return TSB_OK;
}

}  // namespace

// The settings persist from one build to the next, so a handle can be run repeatedly; run_request
// clears the error and the previous output at the start of each build.
struct tsb_build {
    std::string error;
    tsb_message_fn receive = nullptr;
    void* context = nullptr;
    HeldInput parameter_file;
    std::vector<HeldImage> images;  // the description, in the order added
    HeldInput network_info;
    // Tells a version set to an empty text from no version at all.
    bool has_version = false;
    std::string version;
    int base_fd = -1;       // the base folder (owned), or -1: the current directory
    std::string base_path;  // its path, for an output named relative to it
    HeapBytes output;       // what the last run built in memory
    size_t output_size = 0;
    bool output_ready = false;

    // The handle is the one owner of base_fd. A copied handle would close the same descriptor
    // twice.
    ~tsb_build() {
        if (base_fd >= 0) {
            ::close(base_fd);
        }
    }
};

namespace {

// Copies what the memory file holds into the handle.
int keep_memory_output(tsb_build* build, int fd, uint64_t size64) {
    const size_t size = static_cast<size_t>(size64);
    HeapBytes bytes = allocate_bytes(size);
    if (!bytes) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the output");
    }
    // pread may deliver less than was asked, so the loop goes on from the offset reached: with 10
    // bytes wanted and 4 read, the next call asks for 6 bytes at offset 4. The explicit offset
    // makes the descriptor's own file position irrelevant.
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
        // A signal arrived before any byte was read, which is no failure: the same read is tried
        // again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before size bytes were read. pread sets no errno in that case,
        // so EIO supplies the text.
        if (got <= 0) {
            return fail(build->error, TSB_E_INTERNAL,
                        std::string("cannot read the output in memory: ") +
                            std::strerror(got < 0 ? errno : EIO));
        }
        done += static_cast<size_t>(got);
    }
    // The handle receives the bytes only when all of them are in, so a failed read leaves
    // output_ready false.
    build->output = std::move(bytes);
    build->output_size = size;
    build->output_ready = true;
    return TSB_OK;
}

// The path an output named by the caller is written at: relative names are
// taken from the base folder.
std::string output_path_of(const tsb_build* build, const char* output_path) {
    if (build->base_fd < 0 || output_path[0] == '/') {
        return output_path;
    }
    // With the base "/data", the name "out.tsb" becomes "/data/out.tsb".
    if (!build->base_path.empty()) {
        return build->base_path + "/" + output_path;
    }
    // A base folder given as a descriptor has no known path, so the system's link to the open
    // descriptor names it: with base_fd 7, "out.tsb" becomes "/proc/self/fd/7/out.tsb".
    return "/proc/self/fd/" + std::to_string(build->base_fd) + "/" + output_path;
}

// Runs request into the file its output names or (to_memory) into memory;
// hands the messages to the callback and keeps the message and the bytes on
// the handle.
int run_request(tsb_build* build, const BuildRequest& request, bool to_memory) {
    // The old output goes first. After a failure further down, tsb_build_output then answers
    // TSB_E_STATE instead of handing out the bytes of an earlier build.
    build->output.reset();
    build->output_size = 0;
    build->output_ready = false;
    build->error.clear();

    const std::unique_ptr<RunContext> context(new (std::nothrow) RunContext);
    const std::unique_ptr<CleanupList, void (*)(CleanupList*)> cleanup(new_cleanup_list(),
                                                                       free_cleanup_list);
    if (!context || !cleanup) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the build");
    }
    BuildTranscript transcript;
    context->messages = transcript_sink(transcript);
    // The run's own list: the process's registry and its signal handlers are
    // the program's, never the library's.
    context->cleanup = cleanup.get();
    if (build->base_fd >= 0) {
        context->inputs.base_dir_fd = build->base_fd;
    }
    const BuildOutputChoice output{to_memory ? BuildOutputKind::Memory : BuildOutputKind::File,
                                   -1, false};
    BuildResult result;
    // False means that the build's output could not be set up, with the cause in errno. A build
    // that ran and failed is told by result.status instead, so both must be checked.
    if (!run_build(request, *context, output, result)) {
        return fail(build->error, errno == ENOMEM ? TSB_E_NOMEM : TSB_E_INTERNAL,
                    std::string("cannot make a memory file for the output: ") +
                        std::strerror(errno));
    }
    if (result.status != RunStatus::Ok) {
        // The verdict line goes with the messages, as the program prints it.
        const RunMessageScope messages(context->messages);
        // This has to happen before the transcript is read below, or the callback would miss the
        // verdict line.
        finish_run(result.status);
    }
    // An incomplete transcript is refused before the callback sees any of it. The check also
    // precedes the one on the status, so lack of memory is reported even if the build failed as
    // well.
    if (transcript.out_of_memory) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the build's messages");
    }
    // The callback runs on the calling thread after the build has ended, and for a failed build
    // too, because the return for a failure comes only afterwards.
    if (build->receive != nullptr) {
        for (const BuildMessage& message : transcript.messages) {
            build->receive(build->context,
                           message.stream == MessageStream::Error ? TSB_STREAM_ERROR
                                                                  : TSB_STREAM_OUTPUT,
                           message.text.data(), message.text.size());
        }
    }
    if (result.status != RunStatus::Ok) {
        // The first diagnostic names the actual cause; the general verdict for the status serves
        // only when the transcript holds none.
        const std::string reason = first_diagnostic(transcript);
        return fail(build->error, code_of_status(result.status),
                    reason.empty() ? run_status_verdict(result.status) : reason);
    }
    // A build into memory counts as successful only once its bytes have been copied onto the
    // handle.
    return to_memory ? keep_memory_output(build, result.memory.fd, result.size) : TSB_OK;
}

// "0x10", as the parameter file writes a target.
std::string hex_of(uint32_t value) {
    // The longest result, "0xFFFFFFFF", takes 10 characters and a NUL. Two digits are the minimum,
    // not a limit: 5 gives "0x05" and 0x1234 gives "0x1234".
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Checks an image the caller adds: what the packager would refuse or pass
// over is refused here, with the reason.
int check_image(tsb_build* build, uint32_t target_id, const char* version) {
    // The counterpart of the check in the two parameter setters, which refuse once an image
    // exists. Together they keep the handle from holding both descriptions, and tsb_build_run
    // relies on that when it picks one.
    if (build->parameter_file.given) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "a parameter file names the images: no image can be added");
    }
    if (!is_supported_target(target_id)) {
        std::string targets;
        for (uint32_t firmware : kFirmwareTargetIds) {
            targets += hex_of(firmware) + ", ";
        }
        return fail(build->error, TSB_E_ARGUMENT,
                    "target " + hex_of(target_id) +
                        " takes no image: firmware targets are " + targets + "the weights " +
                        hex_of(kWeightsTargetId));
    }
    // Each target may appear once in the description, so a second image for it is refused rather
    // than replacing the first.
    for (const HeldImage& image : build->images) {
        if (image.target_id == target_id) {
            return fail(build->error, TSB_E_ARGUMENT,
                        "an image for target " + hex_of(target_id) + " was added already");
        }
    }
    // The capacity includes the NUL, so the longest version accepted has kVersionStrCapacity - 1
    // characters. Null means no version and passes.
    if (version != nullptr && std::strlen(version) >= kVersionStrCapacity) {
        return fail(
            build->error, TSB_E_ARGUMENT,
            "image version longer than " + std::to_string(kVersionStrCapacity - 1) + " characters");
    }
    return TSB_OK;
}

// Completes an image whose file is already held and appends it. Nothing is checked here: callers
// must have called check_image first, or a duplicate or unsupported target would enter the list.
int add_image(tsb_build* build, HeldImage image, uint32_t target_id, uint32_t target_addr,
              const char* version) {
    image.target_id = target_id;
    image.target_addr = target_addr;
    try {
        // A null version is stored as an empty text, so the two cannot be told apart later.
        image.version = version != nullptr ? version : "";
        build->images.push_back(std::move(image));
    } catch (const std::bad_alloc&) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the image");
    }
    build->error.clear();
    return TSB_OK;
}

// The name bytes go by in messages.
std::string memory_name(const char* what) {
    return std::string("(") + what + " in memory)";
}

// Checks the name and puts the part before the suffix into prefix, since the packager adds the
// suffix itself. "out.tsb" gives "out", while ".tsb" alone has length 4, which is not above 4, and
// is refused.
int check_output_name(tsb_build* build, const char* output_path, std::string& prefix) {
    const size_t length = std::strlen(output_path);
    if (length <= kSetSuffixLength ||
        std::strcmp(output_path + length - kSetSuffixLength, kSetSuffix) != 0) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "the output's name must end in \".tsb\" after a name");
    }
    const std::string path = output_path_of(build, output_path);
    prefix.assign(path, 0, path.size() - kSetSuffixLength);
    // The base folder counts towards this limit, because prefix already contains it. The message
    // adds the suffix back to state the limit for the whole name.
    if (prefix.size() >= kOutputPrefixCapacity) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "output name longer than " +
                        std::to_string(kOutputPrefixCapacity - 1 + kSetSuffixLength) +
                        " characters");
    }
    return TSB_OK;
}

// Shared by both convert calls. A null output_path asks for a result in memory; a given name needs
// no particular suffix. Of the handle's settings, the network information and the base folder are
// used, while images, parameter file and version play no part.
int convert(tsb_build* build, const HeldInput& package, const char* output_path) {
    std::string path;
    if (output_path != nullptr) {
        if (output_path[0] == '\0') {
            return fail(build->error, TSB_E_ARGUMENT, "empty output name");
        }
        path = output_path_of(build, output_path);
        if (path.size() >= kOutputPathCapacity) {
            return fail(build->error, TSB_E_ARGUMENT,
                        "output name longer than " + std::to_string(kOutputPathCapacity - 1) +
                            " characters");
        }
    }
    BuildRequest request;
    request.program = BuildProgram::Ostrel;
    request.converter.package_file = package.as_build_input();
    request.converter.network_info = build->network_info.as_build_input();
    // The extra byte is the NUL. The check above holds path to kOutputPathCapacity - 1 characters,
    // so at most kOutputPathCapacity bytes are copied.
    std::memcpy(request.converter.output_path, path.c_str(), path.size() + 1);
    return run_request(build, request, output_path == nullptr);
}

// Takes ownership of fd, where -1 selects the current directory. Callers open and check the new
// folder beforehand, so one that cannot be used leaves the former base in place.
int set_base(tsb_build* build, int fd, const char* path) {
    if (build->base_fd >= 0) {
        ::close(build->base_fd);
    }
    build->base_fd = fd;
    try {
        build->base_path = path != nullptr ? path : "";
    } catch (const std::bad_alloc&) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the base folder");
    }
    build->error.clear();
    return TSB_OK;
}

}  // namespace

tsb_build* tsb_build_new(void) {
    // Null means out of memory; this failure has no handle that could hold a message.
    return new (std::nothrow) tsb_build;
}

void tsb_build_free(tsb_build* build) {
    delete build;
}

// The text belongs to the handle: the pointer holds only until a later call changes the error or
// frees the handle.
const char* tsb_build_error(const tsb_build* build) {
    return build == nullptr ? "" : build->error.c_str();
}

// A null receive switches delivery off. The context is handed back to the callback unread, so it
// must stay valid for as long as builds can run.
int tsb_build_set_messages(tsb_build* build, tsb_message_fn receive, void* context) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    build->receive = receive;
    build->context = context;
    return TSB_OK;
}

// A later call replaces the parameter file, but no call withdraws it: once one is set, this handle
// takes no single images any more.
int tsb_build_set_parameter_file(tsb_build* build, const char* path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (path == nullptr) {
        return fail(build->error, TSB_E_ARGUMENT, "no parameter file named");
    }
    if (!build->images.empty()) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "images were added one by one: a parameter file cannot be used as well");
    }
    build->error.clear();
    const int held = hold_path(build->parameter_file, path);
    return held == TSB_OK ? held : fail(build->error, held, "out of memory for the name");
}

// The bytes are copied, so the caller may release its buffer as soon as this returns.
int tsb_build_set_parameter_data(tsb_build* build, const void* data, size_t size) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (data == nullptr && size > 0) {
        return fail(build->error, TSB_E_ARGUMENT, "no parameter file bytes given");
    }
    if (!build->images.empty()) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "images were added one by one: a parameter file cannot be used as well");
    }
    build->error.clear();
    const int held =
        hold_bytes(build->parameter_file, memory_name("parameter file").c_str(), data, size);
    return held == TSB_OK ? held : fail(build->error, held, "out of memory for the parameter file");
}

int tsb_build_add_image(tsb_build* build, const char* path, uint32_t target_id,
                        uint32_t target_addr, const char* version) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (path == nullptr || path[0] == '\0') {
        return fail(build->error, TSB_E_ARGUMENT, "no image file named");
    }
    if (std::strlen(path) >= kFileNameCapacity) {
        return fail(
            build->error, TSB_E_ARGUMENT,
            "image file name longer than " + std::to_string(kFileNameCapacity - 1) + " characters");
    }
    // Checked before anything is copied, so a refused image leaves the description as it was.
    if (const int checked = check_image(build, target_id, version); checked != TSB_OK) {
        return checked;
    }
    HeldImage image;
    if (hold_path(image.file, path) != TSB_OK) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the image");
    }
    return add_image(build, std::move(image), target_id, target_addr, version);
}

int tsb_build_add_image_data(tsb_build* build, const void* data, size_t size, uint32_t target_id,
                             uint32_t target_addr, const char* version) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (data == nullptr && size > 0) {
        return fail(build->error, TSB_E_ARGUMENT, "no image bytes given");
    }
    if (const int checked = check_image(build, target_id, version); checked != TSB_OK) {
        return checked;
    }
    // Target 0x10 gives the name "(image 0x10 in memory)".
    const std::string name =
        memory_name(("image " + hex_of(target_id)).c_str());
    HeldImage image;
    if (hold_bytes(image.file, name.c_str(), data, size) != TSB_OK) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the image");
    }
    return add_image(build, std::move(image), target_id, target_addr, version);
}

int tsb_build_set_network_info(tsb_build* build, const char* path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    build->error.clear();
    // Null removes the network information here, whereas a null parameter file is an error.
    if (path == nullptr) {
        build->network_info = HeldInput{};
        return TSB_OK;
    }
    const int held = hold_path(build->network_info, path);
    return held == TSB_OK ? held : fail(build->error, held, "out of memory for the name");
}

// Null data with size 0 sets an empty input that still counts as given. To remove the network
// information, pass a null path to tsb_build_set_network_info.
int tsb_build_set_network_info_data(tsb_build* build, const void* data, size_t size) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (data == nullptr && size > 0) {
        return fail(build->error, TSB_E_ARGUMENT, "no network information bytes given");
    }
    build->error.clear();
    const int held = hold_bytes(build->network_info,
                                memory_name("network information").c_str(), data, size);
    return held == TSB_OK ? held
                          : fail(build->error, held, "out of memory for the network information");
}

int tsb_build_set_version(tsb_build* build, const char* packet_version) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (packet_version != nullptr && std::strlen(packet_version) >= kPacketVersionCapacity) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "packet version longer than " + std::to_string(kPacketVersionCapacity - 1) +
                        " characters");
    }
    build->error.clear();
    build->has_version = packet_version != nullptr;
    build->version = packet_version != nullptr ? packet_version : "";
    return TSB_OK;
}

int tsb_build_set_base_dir(tsb_build* build, const char* path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (path == nullptr) {
        return set_base(build, -1, nullptr);
    }
    // Opened at once, so a missing folder is reported by this call and not by a later build.
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return fail(build->error, TSB_E_INPUT,
                    std::string("base folder ") + path + ": " + std::strerror(errno));
    }
    return set_base(build, fd, path);
}

int tsb_build_set_base_fd(tsb_build* build, int dir_fd) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (dir_fd < 0) {
        return set_base(build, -1, nullptr);
    }
    struct stat status {};
    if (::fstat(dir_fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "base folder descriptor " + std::to_string(dir_fd) + " is not a directory");
    }
    // The handle keeps a duplicate, so the caller still owns dir_fd and may close it. The
    // duplicate is numbered 3 or higher, clear of the standard streams, and is not inherited
    // across exec.
    const int fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        return fail(build->error, errno == ENOMEM ? TSB_E_NOMEM : TSB_E_INTERNAL,
                    std::string("cannot keep the base folder: ") + std::strerror(errno));
    }
    return set_base(build, fd, nullptr);
}

int tsb_build_run(tsb_build* build, const char* output_path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    std::string prefix;
    if (output_path != nullptr) {
        if (const int checked = check_output_name(build, output_path, prefix); checked != TSB_OK) {
            return checked;
        }
    }
    // Reported as TSB_E_STATE rather than as a bad argument, because the call itself is valid and
    // only the preparation is missing.
    if (!build->parameter_file.given && build->images.empty()) {
        return fail(build->error, TSB_E_STATE,
                    "nothing to build: neither a parameter file nor an image was given");
    }
    BuildRequest request;
    request.program = BuildProgram::Vendrak;
    PackagerRequest& packager = request.packager;
    packager.network_info = build->network_info.as_build_input();
    if (build->has_version) {
        std::snprintf(packager.packet_version, sizeof packager.packet_version, "%s",
                      build->version.c_str());
    }
    std::snprintf(packager.output_prefix, sizeof packager.output_prefix, "%s", prefix.c_str());
    if (build->parameter_file.given) {
        packager.parameter_file = build->parameter_file.as_build_input();
    } else {
        // Images go over in the order they were added. Their data pointers refer to build->images,
        // which must not change until run_request has finished the build.
        packager.images_given = true;
        for (const HeldImage& held : build->images) {
            PackagerImage image;
            image.file = held.file.as_build_input();
            image.target_id = held.target_id;
            image.target_addr = held.target_addr;
            std::snprintf(image.version_str, sizeof image.version_str, "%s",
                          held.version.c_str());
            packager.images.push_back(image);
        }
    }
    return run_request(build, request, output_path == nullptr);
}

int tsb_build_convert(tsb_build* build, const char* package_file, const char* output_path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (package_file == nullptr) {
        return fail(build->error, TSB_E_ARGUMENT, "no package file named");
    }
    // This local outlives the build, because convert returns only after the run is complete.
    HeldInput package;
    if (hold_path(package, package_file) != TSB_OK) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the name");
    }
    return convert(build, package, output_path);
}

int tsb_build_convert_data(tsb_build* build, const void* data, size_t size,
                           const char* output_path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (data == nullptr && size > 0) {
        return fail(build->error, TSB_E_ARGUMENT, "no package file bytes given");
    }
    HeldInput package;
    if (hold_bytes(package, memory_name("package file").c_str(), data, size) != TSB_OK) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the package file");
    }
    return convert(build, package, output_path);
}

// The handle keeps ownership of the bytes: the pointer is valid until the next build starts or the
// handle is freed.
int tsb_build_output(const tsb_build* build, const void** data, size_t* size) {
    if (build == nullptr || data == nullptr || size == nullptr) {
        return TSB_E_ARGUMENT;
    }
    // Also the answer after a build into a file or a failed build. Both results are set, so the
    // caller is not left with old values.
    if (!build->output_ready) {
        *data = nullptr;
        *size = 0;
        return TSB_E_STATE;
    }
    *data = build->output.get();
    *size = build->output_size;
    return TSB_OK;
}
