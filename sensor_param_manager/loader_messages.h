#pragma once

// Where the network information loader's diagnostic lines go: standard error,
// unless a caller (the inspector) collects them through a sink of its own.

// Receives one whole line, line break included.
using LoaderMessageSink = void (*)(void* context, const char* line);

// Sends the loader's lines to sink; a null sink restores standard error.
void set_loader_message_sink(LoaderMessageSink sink, void* context);

// Prints one loader line, in the manner of fprintf.
void loader_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
