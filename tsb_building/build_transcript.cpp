/*
 * Collects a run's messages in memory through a callback sink and answers questions about them
 * afterwards. The sink holds a bare pointer to the transcript, which must therefore outlive the
 * run and stay where it is.
 */
#include "build_transcript.h"

#include <new>

namespace {

void keep_message(void* context, MessageKind kind, MessageStream stream, const char* text,
                  size_t length) {
    BuildTranscript& transcript = *static_cast<BuildTranscript*>(context);
    // Called from the steps, which know no exceptions: a failed allocation
    // is noted.
    try {
        // The text is copied by its length, so it needs no closing NUL and may go away after the
        // call.
        transcript.messages.push_back({kind, stream, std::string(text, length)});
    } catch (const std::bad_alloc&) {
        transcript.out_of_memory = true;
    }
}

}  // namespace

RunMessageSink transcript_sink(BuildTranscript& transcript) {
    RunMessageSink sink;
    sink.context = &transcript;
    sink.receive_kind = keep_message;
    return sink;
}

std::string first_diagnostic(const BuildTranscript& transcript) {
    for (const BuildMessage& message : transcript.messages) {
        if (message.kind == MessageKind::Diagnostic) {
            // Without a line break find gives npos, and substr then returns the whole text.
            return message.text.substr(0, message.text.find('\n'));
        }
    }
    return "";
}

std::string stream_text(const BuildTranscript& transcript, MessageStream stream) {
    std::string text;
    for (const BuildMessage& message : transcript.messages) {
        if (message.stream == stream) {
            text += message.text;
        }
    }
    return text;
}
