/*
 * Runs either program's request and directs its output. For File the RunOutput stays as
 * constructed; for the other kinds a descriptor is handed to it before the run, the caller's own
 * or a new memory file's.
 */
#include "build_run.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include "ostrel_run.h"
#include "replacement_output.h"
#include "vendrak_steps.h"

namespace {

// The name messages give an output that no name stands for.
constexpr char kMemoryOutputName[] = "(memory)";

}  // namespace

const char* build_program_name(BuildProgram program) {
    return program == BuildProgram::Vendrak ? "Vendrak" : "Ostrel";
}

bool run_build(const BuildRequest& request, RunContext& context, const BuildOutputChoice& output,
               BuildResult& result) {
    RunOutput run_output;
    int fd = output.fd;
    if (output.kind == BuildOutputKind::Memory) {
        // The next line sets fd directly, so a descriptor held from an earlier run has to be let
        // go first.
        result.memory.reset();
        result.memory.fd = ::memfd_create("tsb-build-output", MFD_CLOEXEC);
        if (result.memory.fd < 0) {
            return false;
        }
        fd = result.memory.fd;
    }
    if (output.kind != BuildOutputKind::File) {
        // The descriptor stays the caller's: the output does not own it.
        if (output.judge_name) {
            adopt_output_descriptor(run_output, fd, kMemoryOutputName);
        } else {
            adopt_unnamed_descriptor(run_output, fd, kMemoryOutputName);
        }
    }
    result.status = request.program == BuildProgram::Vendrak
                        ? run_vendrak(request.packager, context, run_output)
                        : run_ostrel(request.converter, context, run_output);
    if (output.kind == BuildOutputKind::Memory) {
        struct stat status {};
        // The size is taken even after a failed run, and is then that of whatever was written. The
        // other output kinds leave result.size untouched.
        if (::fstat(result.memory.fd, &status) != 0) {
            return false;
        }
        result.size = static_cast<uint64_t>(status.st_size);
    }
    return true;
}
