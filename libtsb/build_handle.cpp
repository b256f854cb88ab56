#include <getopt.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cleanup_registry.h"
#include "converter_options.h"
#include "error_text.h"
#include "loader_messages.h"
#include "ostrel_run.h"
#include "packager_options.h"
#include "parameter_file.h"
#include "replacement_output.h"
#include "run_messages.h"
#include "scoped_resources.h"
#include "tsb.h"
#include "vendrak_steps.h"

// Builds: the packager's and the converter's own steps, run in-process on a
// command line made from the handle's settings, with their messages collected
// and handed to the caller's callback once the run is over.

namespace {

// The name messages give an output kept in memory.
constexpr char kMemoryOutputName[] = "(memory)";

// The word that stands for the parameter file on the command line of a run
// from images added one by one: it is never read.
constexpr char kDescriptionWord[] = "(description)";

// The suffix the packager gives its output.
constexpr char kSetSuffix[] = ".tsb";
constexpr size_t kSetSuffixLength = sizeof kSetSuffix - 1;

// A message of a run, kept until the run is over.
struct Message {
    int stream;
    std::string text;
};

}  // namespace

struct tsb_build {
    std::string error;
    tsb_message_fn receive = nullptr;
    void* context = nullptr;
    bool has_parameter_file = false;
    std::string parameter_file;
    std::vector<ImageEntry> images;  // the description, in the order added
    bool has_network_info = false;
    std::string network_info;
    bool has_version = false;
    std::string version;
    HeapBytes output;  // what the last run built in memory
    size_t output_size = 0;
    bool output_ready = false;
};

namespace {

// One build at a time in the process: the option parser, the input snapshot
// and the cleanup registry the steps use are the process's.
std::mutex g_build_mutex;

// Whether a diagnostic line says what went wrong: warnings and the network
// loader's notice at the start of every load are printed by sound runs too.
bool is_reason(const std::string& line) {
    static const std::string notice(kLoaderStartNotice, std::strlen(kLoaderStartNotice) - 1);
    return !line.empty() && line.rfind("WARNING:", 0) != 0 &&
           line.rfind("[DNN_LOADER][WARNING]", 0) != 0 && line != notice;
}

// What a run said: every message in order, and the first diagnostic that
// says what went wrong, for the handle's message.
struct RunTranscript {
    std::vector<Message> messages;
    std::string first_diagnostic;
    bool diagnosed = false;
};

void collect(void* context, MessageStream stream, const char* text, size_t length) {
    RunTranscript& transcript = *static_cast<RunTranscript*>(context);
    const bool error = stream == MessageStream::Error;
    transcript.messages.push_back(
        {error ? TSB_STREAM_ERROR : TSB_STREAM_OUTPUT, std::string(text, length)});
    if (!error || transcript.diagnosed) {
        return;
    }
    // A piece may hold several lines.
    size_t start = 0;
    while (start < length) {
        const char* end = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        const size_t stop = end == nullptr ? length : static_cast<size_t>(end - text);
        const std::string line(text + start, stop - start);
        if (is_reason(line)) {
            transcript.first_diagnostic = line;
            transcript.diagnosed = true;
            return;
        }
        start = stop + 1;
    }
}

// The C library's option parser is the process's; a build puts back what the
// caller's parsing left there.
struct OptionParserState {
    char* argument = optarg;
    int index = optind;
    int report = opterr;
    int option = optopt;
    ~OptionParserState() {
        optarg = argument;
        optind = index;
        opterr = report;
        optopt = option;
    }
};

// A command line of words, as main receives it (writable words).
struct CommandLine {
    std::vector<std::string> words;
    std::vector<char*> argv;

    void add(std::string word) { words.push_back(std::move(word)); }
    // The last word names a file: one that begins with '-' would be taken
    // for an option, so it is named from the current directory.
    void add_file(const std::string& path) {
        add(!path.empty() && path[0] == '-' ? "./" + path : path);
    }
    char** finish() {
        argv.clear();
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        return argv.data();
    }
    int count() const { return static_cast<int>(words.size()); }
};

// A run's output in memory: a memory file adopted as the run's output with
// no name of its own.
struct MemoryFile {
    int fd = -1;
    ~MemoryFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Copies what the memory file holds into the handle.
int keep_memory_output(tsb_build* build, int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return fail(build->error, TSB_E_INTERNAL,
                    std::string("cannot examine the output in memory: ") + std::strerror(errno));
    }
    const size_t size = static_cast<size_t>(status.st_size);
    HeapBytes bytes = allocate_bytes(size);
    if (!bytes) {
        return fail(build->error, TSB_E_NOMEM, "out of memory for the output");
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.get() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return fail(build->error, TSB_E_INTERNAL,
                        std::string("cannot read the output in memory: ") +
                            std::strerror(got < 0 ? errno : EIO));
        }
        done += static_cast<size_t>(got);
    }
    build->output = std::move(bytes);
    build->output_size = size;
    build->output_ready = true;
    return TSB_OK;
}

// Runs one program's steps (run: RunStatus(int, char**, RunOutput&)) on
// command, into output_path or, when it is null, into memory; hands the
// messages to the callback and keeps the message and the bytes on the handle.
template <typename Run>
int run_program(tsb_build* build, CommandLine& command, const char* output_path, Run run) {
    build->output.reset();
    build->output_size = 0;
    build->output_ready = false;
    build->error.clear();

    MemoryFile memory;
    if (output_path == nullptr) {
        memory.fd = ::memfd_create("tsb-build-output", MFD_CLOEXEC);
        if (memory.fd < 0) {
            return fail(
                build->error, errno == ENOMEM ? TSB_E_NOMEM : TSB_E_INTERNAL,
                std::string("cannot make a memory file for the output: ") + std::strerror(errno));
        }
    }

    RunTranscript transcript;
    RunStatus status = RunStatus::Ok;
    {
        const std::lock_guard<std::mutex> one_build(g_build_mutex);
        // The caller's process keeps its own signal dispositions.
        allow_cleanup_handlers(false);
        const OptionParserState parser;
        const RunMessageScope messages({collect, &transcript});
        RunOutput output;
        if (memory.fd >= 0) {
            adopt_unnamed_descriptor(output, memory.fd, kMemoryOutputName);
        }
        status = run(command.count(), command.finish(), output);
        // The verdict line goes with the messages, as the program prints it.
        finish_run(status);
    }

    // The callback runs outside the lock: it may start a build of its own.
    if (build->receive != nullptr) {
        for (const Message& message : transcript.messages) {
            build->receive(build->context, message.stream, message.text.data(),
                           message.text.size());
        }
    }
    if (status != RunStatus::Ok) {
        return fail(
            build->error, code_of_status(status),
            transcript.diagnosed ? transcript.first_diagnostic : run_status_verdict(status));
    }
    return memory.fd >= 0 ? keep_memory_output(build, memory.fd) : TSB_OK;
}

// The packager's options from the handle: -r, -v and -o as set, and the
// parameter file word.
void add_packager_options(const tsb_build* build, CommandLine& command, const std::string& prefix,
                          bool to_file) {
    command.add(kPackagerName);
    if (build->has_network_info) {
        command.add("-r");
        command.add(build->network_info);
    }
    if (build->has_version) {
        command.add("-v");
        command.add(build->version);
    }
    if (to_file) {
        command.add("-o");
        command.add(prefix);
    }
}

// The run from images added one by one: the command line is read as the
// packager reads it (its rules for -r, -v and -o, its messages), then the
// images take the place of the parameter file's sections.
RunStatus run_description(const std::vector<ImageEntry>& images, int argc, char* argv[],
                          RunOutput& output) {
    PackagerOptions options{};
    bool stop = false;
    const RunStatus status = read_packager_options(argc, argv, options, stop);
    if (status != RunStatus::Ok || stop) {
        return status;
    }
    options.parameter_file = nullptr;
    const ImageEntryTable entries(
        static_cast<ImageEntry*>(std::calloc(kImageEntryCount, sizeof(ImageEntry))));
    if (!entries) {
        run_error("error: malloc\n");
        return RunStatus::InternalError;
    }
    for (size_t i = 0; i < images.size() && i < kImageEntryCount; ++i) {
        entries[i] = images[i];
    }
    return run_vendrak_entries_into(options, entries.get(), output);
}

// Keeps text (or, for null, nothing) in a setting of the handle.
int keep_setting(bool& has, std::string& value, const char* text) {
    has = text != nullptr;
    value = text != nullptr ? text : "";
    return TSB_OK;
}

}  // namespace

tsb_build* tsb_build_new(void) {
    return new (std::nothrow) tsb_build;
}

void tsb_build_free(tsb_build* build) {
    delete build;
}

const char* tsb_build_error(const tsb_build* build) {
    return build == nullptr ? "" : build->error.c_str();
}

int tsb_build_set_messages(tsb_build* build, tsb_message_fn receive, void* context) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    build->receive = receive;
    build->context = context;
    return TSB_OK;
}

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
    return keep_setting(build->has_parameter_file, build->parameter_file, path);
}

int tsb_build_add_image(tsb_build* build, const char* path, uint32_t target_id,
                        uint32_t target_addr, const char* version) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (path == nullptr) {
        return fail(build->error, TSB_E_ARGUMENT, "no image file named");
    }
    if (build->has_parameter_file) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "a parameter file names the images: no image can be added");
    }
    if (build->images.size() >= kImageEntryCount) {
        return fail(build->error, TSB_E_ARGUMENT,
                    "at most " + std::to_string(kImageEntryCount) + " images can be added");
    }
    if (std::strlen(path) >= kFileNameCapacity) {
        return fail(
            build->error, TSB_E_ARGUMENT,
            "image file name longer than " + std::to_string(kFileNameCapacity - 1) + " characters");
    }
    if (version != nullptr && std::strlen(version) >= kVersionStrCapacity) {
        return fail(
            build->error, TSB_E_ARGUMENT,
            "image version longer than " + std::to_string(kVersionStrCapacity - 1) + " characters");
    }
    ImageEntry entry{};
    std::memcpy(entry.file_name, path, std::strlen(path));
    entry.target_id = target_id;
    entry.target_addr = target_addr;
    if (version != nullptr) {
        std::memcpy(entry.version_str, version, std::strlen(version));
    }
    build->images.push_back(entry);
    build->error.clear();
    return TSB_OK;
}

int tsb_build_set_network_info(tsb_build* build, const char* path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    build->error.clear();
    return keep_setting(build->has_network_info, build->network_info, path);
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
    return keep_setting(build->has_version, build->version, packet_version);
}

int tsb_build_run(tsb_build* build, const char* output_path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    std::string prefix;
    if (output_path != nullptr) {
        const size_t length = std::strlen(output_path);
        if (length <= kSetSuffixLength ||
            std::strcmp(output_path + length - kSetSuffixLength, kSetSuffix) != 0) {
            return fail(build->error, TSB_E_ARGUMENT,
                        "the output's name must end in \".tsb\" after a name");
        }
        prefix.assign(output_path, length - kSetSuffixLength);
        if (prefix.size() >= kOutputPrefixCapacity) {
            return fail(build->error, TSB_E_ARGUMENT,
                        "output name longer than " +
                            std::to_string(kOutputPrefixCapacity - 1 + kSetSuffixLength) +
                            " characters");
        }
    }
    if (!build->has_parameter_file && build->images.empty()) {
        return fail(build->error, TSB_E_STATE, "nothing to build: no parameter file, no image");
    }
    CommandLine command;
    add_packager_options(build, command, prefix, output_path != nullptr);
    if (build->has_parameter_file) {
        command.add_file(build->parameter_file);
        return run_program(build, command, output_path,
                           [](int argc, char* argv[], RunOutput& output) {
                               return run_vendrak_steps_into(argc, argv, output);
                           });
    }
    command.add(kDescriptionWord);
    const std::vector<ImageEntry>& images = build->images;
    return run_program(build, command, output_path,
                       [&images](int argc, char* argv[], RunOutput& output) {
                           return run_description(images, argc, argv, output);
                       });
}

int tsb_build_convert(tsb_build* build, const char* package_file, const char* output_path) {
    if (build == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (package_file == nullptr) {
        return fail(build->error, TSB_E_ARGUMENT, "no package file named");
    }
    if (output_path != nullptr &&
        (output_path[0] == '\0' || std::strlen(output_path) >= kOutputPathCapacity)) {
        return fail(build->error, TSB_E_ARGUMENT,
                    output_path[0] == '\0'
                        ? std::string("empty output name")
                        : "output name longer than " + std::to_string(kOutputPathCapacity - 1) +
                              " characters");
    }
    CommandLine command;
    command.add(kConverterName);
    if (build->has_network_info) {
        command.add("-r");
        command.add(build->network_info);
    }
    if (output_path != nullptr) {
        command.add("-o");
        command.add(output_path);
    }
    command.add_file(package_file);
    return run_program(build, command, output_path, [](int argc, char* argv[], RunOutput& output) {
        return run_ostrel_into(argc, argv, output);
    });
}

int tsb_build_output(const tsb_build* build, const void** data, size_t* size) {
    if (build == nullptr || data == nullptr || size == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (!build->output_ready) {
        *data = nullptr;
        *size = 0;
        return TSB_E_STATE;
    }
    *data = build->output.get();
    *size = build->output_size;
    return TSB_OK;
}
