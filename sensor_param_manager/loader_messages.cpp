#include "loader_messages.h"

#include <cstdarg>
#include <cstdio>

namespace {

LoaderMessageSink message_sink = nullptr;
void* message_context = nullptr;

// Room for the longest line: a path of at most 2047 characters with its text.
constexpr size_t kLineCapacity = 4096;

}  // namespace

void set_loader_message_sink(LoaderMessageSink sink, void* context) {
    message_sink = sink;
    message_context = context;
}

void loader_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (message_sink == nullptr) {
        vfprintf(stderr, format, arguments);
    } else {
        char line[kLineCapacity];
        vsnprintf(line, sizeof line, format, arguments);
        message_sink(message_context, line);
    }
    va_end(arguments);
}
