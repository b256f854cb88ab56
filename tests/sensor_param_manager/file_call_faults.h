#pragma once

#include <string>

// Switches for the stat, open and write stand-ins of this test program. Each
// affects only the path (or, for write, the descriptor) it names; an empty
// path or -1 turns it off, and every other call goes to the C library
// unchanged.
struct FileCallFaults {
    std::string fail_stat{};  // stat of this path fails with ENOENT
    std::string grow_stat{};  // stat of this path reports 100 bytes more
    std::string fail_open{};  // open of this path fails with EACCES
    // At the first write to this descriptor, the file rewrite_path is given
    // the text rewrite_text first: a file that changes during the run.
    int rewrite_on_write_fd = -1;
    std::string rewrite_path{};
    std::string rewrite_text{};
};

extern FileCallFaults g_file_call_faults;
