#pragma once

#include "loader_messages.h"

// Sends the network information loader's lines to sink for as long as the
// object lives, and restores the loader's own output when it goes, on every
// path out of the scope.
struct LoaderSinkScope {
    LoaderSinkScope(LoaderMessageSink sink, void* context) {
        set_loader_message_sink(sink, context);
    }
    ~LoaderSinkScope() { set_loader_message_sink(nullptr, nullptr); }
    LoaderSinkScope(const LoaderSinkScope&) = delete;
    LoaderSinkScope& operator=(const LoaderSinkScope&) = delete;
};
