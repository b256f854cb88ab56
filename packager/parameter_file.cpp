#include "parameter_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_snapshot.h"
#include "run_messages.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool only_blanks(const char* text) {
    for (; *text != '\0'; ++text) {
        if (!is_blank(*text)) {
            return false;
        }
    }
    return true;
}

// Cuts the line at its first carriage return or line feed.
void strip_line_end(char* line) {
    for (char* c = line; *c != '\0'; ++c) {
        if (*c == '\r' || *c == '\n') {
            *c = '\0';
            return;
        }
    }
}

// A section line: a "[", a later "]", and nothing but blanks after that "]".
bool is_valid_section_line(const char* line) {
    const char* close = std::strchr(line + 1, ']');
    return close != nullptr && only_blanks(close + 1);
}

// A key line: more than one character, with a ":" after the first.
bool is_valid_key_line(const char* line) {
    return line[1] != '\0' && std::strchr(line + 1, ':') != nullptr;
}

// The value of a key line: after its first ":", past blanks, to the end of the
// line. nullptr when nothing but blanks follows the ":".
const char* find_value(const char* line) {
    const char* value = std::strchr(line, ':');
    if (value == nullptr) {
        return nullptr;
    }
    ++value;
    while (is_blank(*value)) {
        ++value;
    }
    return *value == '\0' ? nullptr : value;
}

// Copies text into a field of the given capacity, cutting it to capacity - 1
// characters.
void copy_text_value(char* field, size_t capacity, const char* text) {
    std::memset(field, 0, capacity);
    std::strncpy(field, text, capacity - 1);
}

uint32_t hex_value(const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
}

enum class KeyLineResult { Stored, UnknownKey, MissingValue };

// Stores the value of a key line into entry. The key is the first of the four
// words found anywhere in the line, value included.
KeyLineResult store_key_line(const char* line, ImageEntry& entry) {
    enum class Key { TargetId, FileName, TargetAddr, VersionStr };
    static constexpr struct {
        const char* word;
        Key key;
    } kKeys[] = {
        {"target_id", Key::TargetId},
        {"file_name", Key::FileName},
        {"target_addr", Key::TargetAddr},
        {"version_str", Key::VersionStr},
    };
    for (const auto& candidate : kKeys) {
        if (std::strstr(line, candidate.word) == nullptr) {
            continue;
        }
        const char* value = find_value(line);
        if (value == nullptr) {
            return KeyLineResult::MissingValue;
        }
        switch (candidate.key) {
            case Key::TargetId:
                entry.target_id = hex_value(value);
                break;
            case Key::FileName:
                copy_text_value(entry.file_name, kFileNameCapacity, value);
                break;
            case Key::TargetAddr:
                entry.target_addr = hex_value(value);
                break;
            case Key::VersionStr:
                copy_text_value(entry.version_str, kVersionStrCapacity, value);
                break;
        }
        return KeyLineResult::Stored;
    }
    return KeyLineResult::UnknownKey;
}

// The bytes the last line read took from the stream. The line was filled
// with line feeds before the read, so its terminating NUL is the last NUL in
// it, whatever NULs the file itself holds.
size_t bytes_read_into(const char* line, size_t capacity) {
    for (size_t i = capacity; i > 0; --i) {
        if (line[i - 1] == '\0') {
            return i - 1;
        }
    }
    return 0;
}

RunStatus report(const char* what, const char* path, int line_number) {
    run_error("error: %s in %s (line %d)\n", what, path, line_number);
    return RunStatus::ParameterFileError;
}

}  // namespace

RunStatus parse_parameter_stream(std::FILE* stream, const char* path, ImageEntry* entries) {
    char line[kParameterLineCapacity];
    int line_number = 0;
    int section = -1;  // index of the current image section; none yet
    bool collecting = false;

    // Each piece the bounded reader returns counts as one line, so a longer
    // line is judged as several.
    size_t total = 0;
    for (;;) {
        std::memset(line, '\n', sizeof line);
        if (std::fgets(line, sizeof line, stream) == nullptr) {
            // End of file ends reading; a read error would silently drop every
            // section after it, so it fails the run (a directory fails here).
            if (std::ferror(stream) != 0) {
                run_error("error: read failed in %s (line %d)\n", path, line_number + 1);
                return RunStatus::InternalError;
            }
            break;
        }
        // A runaway file (a device, a file still growing) ends here rather
        // than being read for ever; a real parameter file is far smaller.
        total += bytes_read_into(line, sizeof line);
        if (total > kParameterFileLimit) {
            run_error("error: parameter file %s is larger than 1 MiB\n", path);
            return RunStatus::ParameterFileError;
        }
        ++line_number;
        strip_line_end(line);

        switch (line[0]) {
            case '\0':
            case '#':
                break;
            case '[':
                if (!is_valid_section_line(line)) {
                    return report("syntax error", path, line_number);
                }
                collecting = false;
                if (std::strstr(line, "[IMAGE_FILE]") != nullptr) {
                    ++section;
                    collecting = true;
                }
                break;
            case ' ':
            case '\t':
                if (!only_blanks(line)) {
                    return report("syntax error", path, line_number);
                }
                break;
            default:
                if (!is_letter(line[0]) || !is_valid_key_line(line)) {
                    return report("syntax error", path, line_number);
                }
                if (!collecting) {
                    break;
                }
                switch (store_key_line(line, entries[section])) {
                    case KeyLineResult::Stored:
                        break;
                    case KeyLineResult::UnknownKey:
                        return report("unknown parameter", path, line_number);
                    case KeyLineResult::MissingValue:
                        return report("parse failed", path, line_number);
                }
                break;
        }

        // A 33rd image section ends reading: it and all after it are skipped.
        if (section >= static_cast<int>(kImageEntryCount)) {
            break;
        }
    }
    return RunStatus::Ok;
}

RunStatus read_parameter_file(const char* path, ImageEntryTable& entries) {
    entries.reset(static_cast<ImageEntry*>(std::calloc(kImageEntryCount, sizeof(ImageEntry))));
    if (!entries) {
        run_error("error: malloc\n");
        return RunStatus::InternalError;
    }
    // Read through a stream on the run's one descriptor of the file.
    struct stat status {};
    bool fstat_failed = false;
    const int fd = open_run_input(path, kParameterFileLimit, status, fstat_failed);
    const int own = fd < 0 ? -1 : ::dup(fd);
    ScopedFile stream(own < 0 ? nullptr : ::fdopen(own, "r"));
    if (!stream) {
        if (own >= 0) {
            ::close(own);
        }
        run_error("file open failed\n");
        return RunStatus::InternalError;
    }
    return parse_parameter_stream(stream.get(), path, entries.get());
}
