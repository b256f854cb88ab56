#pragma once

#include "cleanup_registry.h"
#include "input_snapshot.h"
#include "run_messages.h"

// What belongs to one build run and to nothing else: where its messages go,
// the inputs it read (each opened once, the bytes every later read and every
// digest of it sees), the rule for what it may open, the folder relative
// names are taken from, and what to remove if it fails. A run's steps find
// their run's context through the RunContextScope their entry point holds,
// so that runs on different threads never meet; nothing of a run is kept
// for the process.
//
// A program's run keeps cleanup null: its files go into the process's
// cleanup registry, which its signal handlers carry out. A library run gives
// the context a list of its own (new_cleanup_list) and installs nothing.
struct RunContext {
    RunMessageSink messages;           // null receive: printed as the programs print
    InputSnapshot inputs;              // what the run read, with its admission rule
    CleanupList* cleanup = nullptr;    // null: the process's registry
};

// Makes context the calling thread's run context for as long as the scope
// lives: its sink, its snapshot and its cleanup list; puts back what was in
// force before on every path out.
struct RunContextScope {
    RunMessageScope messages;
    InputSnapshotScope inputs;
    CleanupListScope cleanup;
    explicit RunContextScope(RunContext& context);
};
