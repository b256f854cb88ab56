/*
 * Formats messages printf-style and passes each one to the calling thread's sink, or prints it
 * when that sink has no callback. The variadic functions differ only in how they pick kind and
 * stream; all of them end in run_message_v, which formats the text and hands it over. A
 * RunMessageScope swaps the thread's sink and restores the earlier one, so nested scopes must end
 * in reverse order, on the thread that made them.
 */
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

// Needs at least one callback set, which run_message_v checks first; receive_kind wins when both
// are. The text is only lent: it lies in run_message_v's stack or heap buffer, so a receiver that
// keeps it must copy it.
void deliver(MessageKind kind, MessageStream stream, const char* text, size_t length) {
    if (current_sink.receive_kind != nullptr) {
        current_sink.receive_kind(current_sink.context, kind, stream, text, length);
    } else {
        current_sink.receive(current_sink.context, stream, text, length);
    }
}

}  // namespace

MessageStream stream_of_kind(MessageKind kind) {
    switch (kind) {
        case MessageKind::Diagnostic:
        case MessageKind::Warning:
        case MessageKind::Notice:
            return MessageStream::Error;
        case MessageKind::Usage:
        case MessageKind::Version:
        case MessageKind::FormatOk:
        case MessageKind::Verdict:
            break;
    }
    // A value outside the enumeration ends up here too.
    return MessageStream::Output;
}

RunMessageSink current_message_sink() {
    return current_sink;
}

RunMessageScope::RunMessageScope(RunMessageSink sink) : previous(current_sink) {
    current_sink = sink;
}

RunMessageScope::~RunMessageScope() {
    current_sink = previous;
}

void run_message_v(MessageKind kind, MessageStream stream, const char* format,
                   va_list arguments) {
    if (current_sink.receive == nullptr && current_sink.receive_kind == nullptr) {
        std::vfprintf(stream == MessageStream::Output ? stdout : stderr, format, arguments);
        return;
    }
    // The first vsnprintf uses up arguments, so the second pass over a long line needs a copy
    // taken before it.
    va_list again;
    va_copy(again, arguments);
    char line[kLineCapacity];
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    // A formatting error drops the message; the sink is not called.
    if (length < 0) {
        va_end(again);
        return;
    }
    // The returned length leaves out the terminating null: 4351 characters still fit into line,
    // 4352 go to the heap.
    if (static_cast<size_t>(length) < sizeof line) {
        deliver(kind, stream, line, static_cast<size_t>(length));
    } else if (char* longer = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1))) {
        std::vsnprintf(longer, static_cast<size_t>(length) + 1, format, again);
        deliver(kind, stream, longer, static_cast<size_t>(length));
        std::free(longer);
    } else {
        // Without memory for the whole line, as much of it as fits.
        deliver(kind, stream, line, sizeof line - 1);
    }
    va_end(again);
}

void run_say(MessageKind kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(kind, stream_of_kind(kind), format, arguments);
    va_end(arguments);
}

void run_say_on(MessageKind kind, MessageStream stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(kind, stream, format, arguments);
    va_end(arguments);
}

void run_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageKind::Diagnostic, MessageStream::Error, format, arguments);
    va_end(arguments);
}

void run_warning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageKind::Warning, MessageStream::Error, format, arguments);
    va_end(arguments);
}

void flush_run_output() {
    if (current_sink.receive == nullptr && current_sink.receive_kind == nullptr) {
        std::fflush(stdout);
    }
}
