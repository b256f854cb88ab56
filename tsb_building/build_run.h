#pragma once

#include <cstdint>

#include "build_request.h"
#include "run_context.h"
#include "run_status.h"
#include "scoped_resources.h"

// A build run on a request, in the caller's context, into a file, into a
// descriptor the caller keeps, or into memory: the one place where a run's
// output becomes a memory file.

enum class BuildOutputKind {
    File,        // the request's own output name, replaced whole at the end
    Descriptor,  // the caller's descriptor, written as it goes
    Memory,      // a memory file the result holds
};

struct BuildOutputChoice {
    BuildOutputKind kind = BuildOutputKind::File;
    int fd = -1;  // for Descriptor
    // For Descriptor and Memory: whether the request's own output name is
    // judged as the run into it would judge it (tsbinfo: a recorded command
    // is refused where the program would refuse it) or plays no part (a
    // library caller, who named no file).
    bool judge_name = false;
};

struct BuildResult {
    RunStatus status = RunStatus::Ok;
    ScopedFd memory{-1};  // the memory file, for Memory
    uint64_t size = 0;    // its size once the run is over
};

// Runs request in context into the output chosen. Returns false only when
// the memory file cannot be made or examined (errno set); a run that fails
// returns true with its status in result.
bool run_build(const BuildRequest& request, RunContext& context, const BuildOutputChoice& output,
               BuildResult& result);
