#pragma once

#include <string>
#include <vector>

#include "run_messages.h"

// The messages of a run, kept in order with their kinds, for a caller that
// does not print them (a library caller, tsbinfo).

struct BuildMessage {
    MessageKind kind;
    MessageStream stream;
    std::string text;
};

struct BuildTranscript {
    std::vector<BuildMessage> messages;
    bool out_of_memory = false;  // a message could not be kept
};

// A sink that appends each message to transcript.
RunMessageSink transcript_sink(BuildTranscript& transcript);

// The first line of the first Diagnostic: what went wrong ("" when the run
// gave none). Warnings and notices never count, whatever their words.
std::string first_diagnostic(const BuildTranscript& transcript);

// All the text the run gave on one stream, in order.
std::string stream_text(const BuildTranscript& transcript, MessageStream stream);
