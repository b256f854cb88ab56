#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Helpers shared by the fuzz harnesses. The code under test reads and writes
// files by path, so each input goes into a file in a directory that belongs to
// this process alone and is removed when the process ends.

// The process's own scratch directory (created on first use).
const std::string& fuzz_scratch_dir();

// Path of a name inside the scratch directory.
std::string fuzz_path(const char* name);

// Replaces the file at path with the bytes. Returns 0 or -1.
int fuzz_write_file(const std::string& path, const uint8_t* data, size_t size);

// Reads the whole file at path into bytes. Returns 0 or -1.
int fuzz_read_file(const std::string& path, std::string& bytes);

// Sends standard output to /dev/null: the programs' verdict and "format ok"
// lines would only clutter the fuzzer's log. Standard error stays, so that a
// sanitizer report is seen; run the fuzzers with -close_fd_mask=2 to hide the
// diagnostics of the code under test as well.
void fuzz_silence_stdout();

// Stops the fuzzer with a message when an invariant of the code under test
// does not hold.
[[noreturn]] void fuzz_fail(const char* what);
