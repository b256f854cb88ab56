#include "loader_messages.h"

#include <cstdarg>

#include "run_messages.h"

void loader_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageStream::Error, format, arguments);
    va_end(arguments);
}
