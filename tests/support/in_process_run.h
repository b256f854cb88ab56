#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "memory_output.h"
#include "run_status.h"

// Runs a program's own call (run_vendrak_steps_into, run_ostrel_into) in this
// process, in a directory, as tsbinfo --verify runs it: the bytes go into a
// memory file adopted as the output, and every message, the verdict line
// included, is collected through the run's message sink by the stream the
// program prints it on.

struct InProcessResult {
    int exit_status = -1;
    std::string out;
    std::string err;
    Bytes output;  // what the run wrote
};

template <typename Run>
InProcessResult run_in_process(const std::string& dir, const std::string& argv0,
                               const std::vector<std::string>& words, Run run) {
    InProcessResult result;
    std::vector<std::string> all = {argv0};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : all) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int memory = ::memfd_create("in-process-output", MFD_CLOEXEC);
    if (here < 0 || memory < 0 || ::chdir(dir.c_str()) != 0) {
        return result;
    }
    {
        const RunMessageScope collect(
            {[](void* context, MessageStream stream, const char* text, size_t length) {
                 InProcessResult& r = *static_cast<InProcessResult*>(context);
                 (stream == MessageStream::Output ? r.out : r.err).append(text, length);
             },
             &result});
        RunOutput output;
        adopt_output_descriptor(output, memory, "(memory)");
        result.exit_status = finish_run(run(static_cast<int>(all.size()), argv.data(), output));
    }
    if (::fchdir(here) != 0) {
        result.exit_status = -1;
    }
    ::close(here);
    const off_t size = ::lseek(memory, 0, SEEK_END);
    result.output.resize(size > 0 ? static_cast<size_t>(size) : 0);
    if (size > 0 && ::pread(memory, result.output.data(), result.output.size(), 0) != size) {
        result.exit_status = -1;
    }
    ::close(memory);
    return result;
}
