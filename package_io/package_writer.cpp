#include "package_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "run_messages.h"
#include "word_reversal.h"

namespace {

// Words are reversed into a scratch block of this size, and the output gets
// the package a block per write request.
constexpr size_t kScratchBlockSize = 65536;

// A package shorter than a stream's buffer is written in one request; its
// failure is reported as a failed close, the message the programs have
// always given for it.
constexpr size_t kStreamBufferSize = 4096;

}  // namespace

void start_package_output(PackageOutput& package, RunOutput& output, size_t length) {
    package.output = &output;
    package.length = length;
    package.written = 0;
}

int write_package_piece(PackageOutput& package, uint8_t* scratch, const uint8_t* piece, size_t n) {
    reverse_words(scratch, piece, n);
    // The count is what the output took, so a short write reports it.
    const size_t taken = write_run_output(*package.output, scratch, n);
    package.written += taken;
    if (taken < n && package.length < kStreamBufferSize) {
        run_error("error: fclose %s\n", package.output->name);
        return -1;
    }
    if (taken < n) {
        run_error("error: fwrite %ld/%ld bytes\n", static_cast<long>(package.written),
                  static_cast<long>(package.length));
        return -1;
    }
    return 0;
}

int write_package(RunOutput& output, const uint8_t* package, size_t length) {
    if (length % 4 != 0) {
        return -1;
    }
    PackageOutput piecewise;
    start_package_output(piecewise, output, length);
    alignas(16) uint8_t scratch[kScratchBlockSize];
    for (size_t offset = 0; offset < length; offset += kScratchBlockSize) {
        const size_t piece =
            length - offset < kScratchBlockSize ? length - offset : kScratchBlockSize;
        if (write_package_piece(piecewise, scratch, package + offset, piece) != 0) {
            return -1;
        }
    }
    return 0;
}
