#pragma once

#include <string>

// Switches for the stat, open, fopen and fclose stand-ins of this test
// program. Each affects only the path (or, for fclose, the file) it names; an
// empty path turns it off, and every other call goes to the C library
// unchanged.
struct FileCallFaults {
    std::string fail_stat{};    // stat of this path fails with ENOENT
    std::string grow_stat{};    // stat of this path reports 100 bytes more
    std::string fail_open{};    // open of this path fails with EACCES
    std::string fail_fclose{};  // fclose of a stream on this file reports EIO
    // When this path is opened for appending, the file rewrite_path is given
    // the text rewrite_text first: a file that changes during the run.
    std::string rewrite_on_append{};
    std::string rewrite_path{};
    std::string rewrite_text{};
};

extern FileCallFaults g_file_call_faults;
