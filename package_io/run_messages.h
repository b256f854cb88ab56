#pragma once

#include <cstdarg>
#include <cstddef>

// Where the messages of a run's steps go. Steps never print: every
// diagnostic, the usage text, the version line, "format ok" and the verdict
// line are handed, word for word, to the run's message sink with the kind
// the step that made it gave it. By default the sink prints them as the
// programs do (diagnostics, warnings and notices on standard error, the rest
// on standard output); a caller that runs a build in-process (a library
// build, tsbinfo --verify, a test) sets a sink of its own for the run (its
// RunContext, run_context.h, or a RunMessageScope) and collects them.

enum class MessageStream { Output, Error };

// What a message is, set where it is made. Only a Diagnostic says what went
// wrong; a warning and a notice are printed by sound runs too.
enum class MessageKind {
    Diagnostic,  // a line about a failure (standard error)
    Warning,     // a warning a sound run may print (standard error)
    Notice,      // a note, such as the network loader's line at the start of a load
    Usage,       // the usage text (standard output)
    Version,     // the version line (standard output)
    FormatOk,    // the converter's "format ok"
    Verdict,     // the verdict line of a refused run (standard output)
};

// The stream a program prints a message of this kind on.
MessageStream stream_of_kind(MessageKind kind);

struct RunMessageSink {
    // Receives a piece of text (whole lines, line breaks included) and the
    // stream a program prints it on; null prints it there.
    void (*receive)(void* context, MessageStream stream, const char* text, size_t length) = nullptr;
    void* context = nullptr;
    // When set, receives each message with its kind instead of receive.
    void (*receive_kind)(void* context, MessageKind kind, MessageStream stream, const char* text,
                         size_t length) = nullptr;
};

// Sets sink for the calling thread for as long as the scope lives, and puts
// back the sink that was set before on every path out of it.
struct RunMessageScope {
    explicit RunMessageScope(RunMessageSink sink);
    ~RunMessageScope();
    RunMessageScope(const RunMessageScope&) = delete;
    RunMessageScope& operator=(const RunMessageScope&) = delete;

    RunMessageSink previous;
};

// The calling thread's sink in force.
RunMessageSink current_message_sink();

// Hands one message, formatted as printf formats it, to the run's sink, on
// the stream of its kind or on the stream given.
void run_message_v(MessageKind kind, MessageStream stream, const char* format,
                   va_list arguments);
void run_say(MessageKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void run_say_on(MessageKind kind, MessageStream stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A diagnostic (standard error) and a warning (standard error).
void run_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void run_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Pushes what has gone to standard output so far out of its buffer, where a
// message must reach it before what follows (the sink's own messages need no
// flush).
void flush_run_output();
