#include "page_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "replacement_output.h"
#include "run_messages.h"
#include "text_escape.h"

namespace {

// The file engine's diagnostics, collected instead of printed, with the
// errno that stood when the first came.
struct Collected {
    std::string text;
    int error = 0;
};

void collect(void* context, MessageStream, const char* text, size_t length) {
    Collected& collected = *static_cast<Collected*>(context);
    if (collected.text.empty()) {
        collected.error = errno;
    }
    collected.text.append(text, length);
}

// The engine's first line ("error: fopen PAGE") as tsbinfo's message:
// without its prefix and line break, a file that cannot be created named as
// such with the reason.
std::string message_of(const Collected& collected, const std::string& output) {
    std::string text = collected.text;
    constexpr char kPrefix[] = "error: ";
    constexpr char kOpen[] = "fopen ";
    if (text.compare(0, std::strlen(kPrefix), kPrefix) == 0) {
        text.erase(0, std::strlen(kPrefix));
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const size_t line = text.find('\n');
    if (line != std::string::npos) {
        text.erase(line);
    }
    if (text.compare(0, std::strlen(kOpen), kOpen) == 0) {
        text = "cannot create " + text.substr(std::strlen(kOpen));
        if (collected.error != 0) {
            text += std::string(": ") + std::strerror(collected.error);
        }
    }
    return escape_controls(text.empty() ? "cannot write " + output : text);
}

}  // namespace

InspectOutcome write_page(const std::string& page, bool output_given, const std::string& output,
                          const std::vector<std::string>& inputs) {
    if (!output_given) {
        // A write that fails is reported once, when standard output is closed.
        std::fwrite(page.data(), 1, page.size(), stdout);
        return outcome_ok();
    }
    Collected messages;
    RunMessageScope scope(RunMessageSink{collect, &messages});
    RunInputs files{};
    for (const std::string& input : inputs) {
        if (input != "-") {
            add_run_input(files, input.c_str());
        }
    }
    RunOutput file;
    if (open_run_output(file, output.c_str(), files) != RunStatus::Ok) {
        return {FaultKind::Output, message_of(messages, output)};
    }
    if (write_run_output(file, page.data(), page.size()) != page.size()) {
        const int error = errno;
        discard_run_output(file);
        return {FaultKind::Output, escape_controls("cannot write " + output + ": " + std::strerror(error))};
    }
    if (commit_run_output(file) != RunStatus::Ok) {
        return {FaultKind::Output, message_of(messages, output)};
    }
    return outcome_ok();
}
