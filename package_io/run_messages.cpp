#include "run_messages.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Each thread has its own: runs on several threads (the library's callers)
// collect their own messages.
thread_local RunMessageSink current_sink;

// Room for most lines without an allocation: a path of at most 4095
// characters with its text.
constexpr size_t kLineCapacity = 4352;

}  // namespace

RunMessageScope::RunMessageScope(RunMessageSink sink) : previous(current_sink) {
    current_sink = sink;
}

RunMessageScope::~RunMessageScope() {
    current_sink = previous;
}

void run_message_v(MessageStream stream, const char* format, va_list arguments) {
    if (current_sink.receive == nullptr) {
        std::vfprintf(stream == MessageStream::Output ? stdout : stderr, format, arguments);
        return;
    }
    va_list again;
    va_copy(again, arguments);
    char line[kLineCapacity];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<size_t>(length) < sizeof line) {
        current_sink.receive(current_sink.context, stream, line, static_cast<size_t>(length));
    } else if (char* longer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1))) {
        std::vsnprintf(longer, static_cast<size_t>(length) + 1, format, again);
        current_sink.receive(current_sink.context, stream, longer, static_cast<size_t>(length));
        std::free(longer);
    } else {
        // Without memory for the whole line, as much of it as fits.
        current_sink.receive(current_sink.context, stream, line, sizeof line - 1);
    }
    va_end(again);
}

void run_message(MessageStream stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(stream, format, arguments);
    va_end(arguments);
}

void run_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageStream::Error, format, arguments);
    va_end(arguments);
}

void run_output(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageStream::Output, format, arguments);
    va_end(arguments);
}

void flush_run_output() {
    if (current_sink.receive == nullptr) {
        std::fflush(stdout);
    }
}
