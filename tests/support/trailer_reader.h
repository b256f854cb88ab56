#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

// One member of a cpio trailer as libarchive's reader sees it.
struct TrailerMember {
    std::string path;
    int64_t size = 0;
    bool size_is_set = false;
    unsigned filetype = 0;     // e.g. AE_IFREG (0100000)
    unsigned permissions = 0;  // e.g. 0644
    int64_t mtime = 0;
    int64_t uid = 0;
    int64_t gid = 0;
    int64_t ino = 0;
    unsigned nlink = 0;
    bool has_uname = false;
    bool has_gname = false;
    Bytes data;
};

// A cpio trailer read back with libarchive.
struct TrailerContents {
    bool ok = false;    // the archive was read to its end-of-archive record
    std::string error;  // libarchive's message when ok is false
    int format = 0;     // archive_format() of the reader
    std::vector<TrailerMember> members;
    uint64_t archive_length = 0;  // bytes up to and including the end-of-archive record
    bool trailing_bytes = false;  // anything follows the end-of-archive record
};

// Reads a cpio archive that starts at bytes[0].
TrailerContents read_trailer(const Bytes& bytes);

// Reads a cpio archive that starts at the given offset of a file.
TrailerContents read_trailer_file(const std::string& path, uint64_t offset);
