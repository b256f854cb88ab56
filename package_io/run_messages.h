#pragma once

#include <cstdarg>
#include <cstddef>

// Where the messages of a run's steps go. Steps never print: every
// diagnostic, the usage text, the version line, "format ok" and the verdict
// line are handed, word for word, to the run's message sink. By default the
// sink prints them as the programs do (diagnostics on standard error, the
// rest on standard output); a caller that runs a command in-process
// (tsbinfo --verify, a test) sets a sink of its own for the run with a
// RunMessageScope and collects them.

enum class MessageStream { Output, Error };

struct RunMessageSink {
    // Receives a piece of text (whole lines, line breaks included) and the
    // stream a program prints it on; null prints it there.
    void (*receive)(void* context, MessageStream stream, const char* text, size_t length) = nullptr;
    void* context = nullptr;
};

// Sets sink for as long as the scope lives, and puts back the sink that was
// set before on every path out of it.
struct RunMessageScope {
    explicit RunMessageScope(RunMessageSink sink);
    ~RunMessageScope();
    RunMessageScope(const RunMessageScope&) = delete;
    RunMessageScope& operator=(const RunMessageScope&) = delete;

    RunMessageSink previous;
};

// Hands one message, formatted as printf formats it, to the run's sink.
void run_message(MessageStream stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void run_message_v(MessageStream stream, const char* format, va_list arguments);

// A diagnostic (standard error) and a line for standard output.
void run_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void run_output(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pushes what has gone to standard output so far out of its buffer, where a
// message must reach it before what follows (the sink's own messages need no
// flush).
void flush_run_output();
