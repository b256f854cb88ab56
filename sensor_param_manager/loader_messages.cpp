/*
 * Three printf-style wrappers that forward their format and argument list to run_message_v on the
 * error stream; they differ only in the kind they attach: diagnostic, warning or notice.
 */
#include "loader_messages.h"

#include <cstdarg>

#include "run_messages.h"

void loader_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageKind::Diagnostic, MessageStream::Error, format, arguments);
    va_end(arguments);
}

void loader_warning(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageKind::Warning, MessageStream::Error, format, arguments);
    va_end(arguments);
}

void loader_notice(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    run_message_v(MessageKind::Notice, MessageStream::Error, format, arguments);
    va_end(arguments);
}
