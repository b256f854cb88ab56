#include "file_handle.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "error_text.h"
#include "tsb_reader.h"

namespace {

// The whole records of the register member, as the trailer carries them.
void read_register_records(tsb_file& file) {
    file.registers.clear();
    const TrailerRecord& trailer = file.model.trailer;
    if (!trailer.registers_found) {
        return;
    }
    const size_t count = trailer.registers.size() / kRegisterRecordSize;
    file.registers.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        file.registers.push_back(
            load_register_record(trailer.registers.data() + i * kRegisterRecordSize));
    }
}

// Reads the opened input into the model; the handle is open only when the
// whole reading succeeded.
int read_opened(tsb_file* file, InspectOutcome opened) {
    if (!opened.ok()) {
        return fail(file->error, code_of_fault(opened), opened.message);
    }
    const InspectOutcome read = read_tsb(file->input.source, file->model);
    if (!read.ok()) {
        return fail(file->error, code_of_fault(read), file->shown + ": " + read.message);
    }
    read_register_records(*file);
    file->open = true;
    return require_unchanged(file);
}

// Forgets what the handle held, before another open.
void reset(tsb_file* file, std::string shown) {
    file->open = false;
    file->shown = std::move(shown);
    file->input.file.reset();
    file->input.bytes = std::vector<uint8_t>();
    file->input.source = ByteSource{};
    file->input.status = {};
    file->model = TsbModel{};
    file->registers.clear();
    file->checked = false;
    file->check = CheckResult{};
    file->digested = DigestChoice{false, false, false, false, false, false};
    file->digests = TsbDigests{};
    file->error.clear();
}

}  // namespace

int require_open(const tsb_file* file) {
    if (file == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (!file->open) {
        return fail(file->error, TSB_E_STATE, "no file is open");
    }
    return TSB_OK;
}

int require_unchanged(tsb_file* file) {
    const InspectOutcome unchanged = check_input_unchanged(file->shown, file->input);
    if (!unchanged.ok()) {
        file->open = false;
        return fail(file->error,
                    unchanged.kind == FaultKind::Input ? TSB_E_CHANGED : code_of_fault(unchanged),
                    unchanged.message);
    }
    return TSB_OK;
}

tsb_file* tsb_file_new(void) {
    return new (std::nothrow) tsb_file;
}

void tsb_file_free(tsb_file* file) {
    delete file;
}

const char* tsb_file_error(const tsb_file* file) {
    return file == nullptr ? "" : file->error.c_str();
}

int tsb_open_path(tsb_file* file, const char* path) {
    if (file == nullptr || path == nullptr) {
        return TSB_E_ARGUMENT;
    }
    reset(file, path);
    // "-" is a file of that name here, not standard input.
    const std::string name = std::strcmp(path, "-") == 0 ? "./-" : path;
    return read_opened(file, open_input_file(name, file->input));
}

int tsb_open_fd(tsb_file* file, int fd) {
    if (file == nullptr || fd < 0) {
        return TSB_E_ARGUMENT;
    }
    reset(file, "descriptor " + std::to_string(fd));
    return read_opened(file, open_input_descriptor(fd, file->input));
}

int tsb_open_memory(tsb_file* file, const void* data, size_t size) {
    if (file == nullptr || (data == nullptr && size > 0)) {
        return TSB_E_ARGUMENT;
    }
    reset(file, "(memory)");
    if (size > kStandardInputLimit) {
        return fail(file->error, TSB_E_INPUT,
                    "(memory): holds more than " + std::to_string(kStandardInputLimit) +
                        " bytes (64 MiB), more than any .tsb file holds; it is not read");
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    file->input.bytes.assign(bytes, bytes + size);
    file->input.source = byte_source_from_memory(file->input.bytes.data(), size);
    return read_opened(file, outcome_ok());
}
