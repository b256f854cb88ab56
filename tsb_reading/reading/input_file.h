#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "scoped_resources.h"

// One FILE argument of tsbinfo, open for reading, the same for every mode: a
// regular file by name, read where it lies, or standard input ("-"), a pipe
// as well as a file, read whole.
struct InputFile {
    ScopedFd file{-1};
    std::vector<uint8_t> bytes;  // standard input, held whole
    ByteSource source;
    struct stat status {};  // of the file, or of standard input
};

// Standard input is read whole, so it is taken only up to this size: more
// than any .tsb file holds (7 MiB of packages and a trailer of two members of
// at most 16 MiB each), so that a runaway pipe cannot fill the memory.
inline constexpr uint64_t kStandardInputLimit = uint64_t{64} << 20;

// Opens path, or reads standard input for "-", into input. The fault's
// message begins with the path as shown ("-" for standard input). Input
// faults: it cannot be opened or examined, is a directory (named or on
// standard input), is not a regular file (a FIFO is turned away without
// waiting for a writer), or standard input holds more than
// kStandardInputLimit bytes. A Machine fault: standard input cannot be read.
InspectOutcome open_input_file(const std::string& path, InputFile& input);

// How a descriptor that is not a regular file is read to its end.
struct StreamLimits {
    uint64_t bytes = kStandardInputLimit;  // more is an Input fault
    // A descriptor set non-blocking is waited for with poll, at most this
    // long for each piece (an Input fault with ETIMEDOUT beyond); -1 waits
    // as long as it takes.
    int wait_ms = 10000;
};

// Opens what descriptor fd reads, as open_input_file opens a path: a regular
// file is read by offset through a duplicate of fd (the caller keeps fd), a
// pipe or a device is read to its end, up to limits.bytes bytes. A pipe that
// gives no bytes at all (a FIFO without a writer, opened non-blocking, reads
// as ended) is an Input fault. The fault's message begins with "descriptor N".
InspectOutcome open_input_descriptor(int fd, InputFile& input,
                                     const StreamLimits& limits = StreamLimits{});

// "holds more than N bytes (M MiB), more than any .tsb file holds; it is not
// read", after what holds them.
std::string too_large_text(uint64_t limit);

// Whether the file input holds is still the one that was opened, by the rule
// the builders judge their inputs with (file_changed_since): one rewritten
// meanwhile may have been read in parts of two versions, so nothing is to be
// said of it or written from it. Standard input, held whole, never changes.
// Input fault "<path as shown>: changed while it was read"; a Machine fault
// when the file cannot be examined.
InspectOutcome check_input_unchanged(const std::string& path, const InputFile& input);
