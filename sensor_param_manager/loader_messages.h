#pragma once

// The network information loader's diagnostic lines. They go to the run's
// message sink (run_messages.h) as diagnostics: standard error, unless a
// caller (the inspector, --verify, a test) collects them.

// The line every load starts with: a notice, not a problem.
inline constexpr char kLoaderStartNotice[] = "[DNN_LOADER] set nw info from file \n";

// Hands one loader line, formatted as fprintf formats it, to the sink: a
// diagnostic, a warning, or the notice a load starts with.
void loader_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void loader_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void loader_notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
