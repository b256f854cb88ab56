/*
 * Makes the benchmark's input files with repeatable contents: fixed seeds drive one xorshift
 * generator, so every run measures the same bytes. Large payloads go to disk in blocks, while the
 * package file is assembled in memory and written one package at a time. Sizes are derived from
 * the format's capacity constants so that both the parameter set and the package file need seven
 * packages. A failure prints a message and returns -1, leaving files already written in place.
 */
#include "bench_inputs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "package_format.h"

namespace {

// Deterministic bytes that no stage can shortcut (no runs of zeros).
struct ByteStream {
    // Must start non-zero: the shifts and exclusive-ors turn zero into zero, so the stream would
    // never leave it.
    uint64_t state;
    // Each call starts on a fresh 64-bit word and drops unused bytes of the previous one.
    // Splitting a fill therefore matches one long fill only if every piece before the last is a
    // multiple of 8.
    void fill(uint8_t* dst, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (i % 8 == 0) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
            }
            // Lowest byte first, whatever the host's byte order: i = 11 shifts by 24.
            dst[i] = static_cast<uint8_t>(state >> (8 * (i % 8)));
        }
    }
};

int write_bytes(const std::string& path, const uint8_t* data, size_t length) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench: cannot create %s\n", path.c_str());
        return -1;
    }
    const size_t written = std::fwrite(data, 1, length, file);
    const int closed = std::fclose(file);
    // Buffered bytes may only be written out by fclose, so its result counts as much as fwrite's.
    if (written != length || closed != 0) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

int write_random_file(const std::string& path, uint64_t size, uint64_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench: cannot create %s\n", path.c_str());
        return -1;
    }
    ByteStream stream{seed};
    std::vector<uint8_t> block(65536);
    bool ok = true;
    for (uint64_t done = 0; done < size && ok;) {
        // For 131075 bytes the pieces are 65536, 65536 and 3.
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        stream.fill(block.data(), piece);
        ok = std::fwrite(block.data(), 1, piece, file) == piece;
        done += piece;
    }
    // fclose comes first in the condition so that the file is closed even after a failed write.
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

// 131075 gives 131088; a multiple of 16 is unchanged.
uint64_t round_up_16(uint64_t size) {
    return (size + 15) / 16 * 16;
}

struct FirmwareImage {
    uint32_t target_id;
    uint32_t size;
};

// Sizes that are not multiples of 16, so that pad bytes are exercised.
constexpr FirmwareImage kFirmware[] = {{4, 131075}, {8, 98306},  {9, 65537},
                                       {10, 81921}, {11, 49159}, {12, 73733}};

}  // namespace

int make_maximum_set(const std::string& dir, const std::string& network_info) {
    std::string params = "# Benchmark set: six firmware images and weights for seven packages.\n";
    // Running length of the first package, kept to find how much room the firmware leaves for
    // weights.
    uint64_t first_length = kPackageHeaderSize + kPackageInfoSize;
    // Values in the parameter file are hexadecimal, target_id included.
    for (const FirmwareImage& image : kFirmware) {
        char name[32];
        std::snprintf(name, sizeof name, "fw_%02u.bin", image.target_id);
        // Adding target_id to the seed gives each image different contents.
        if (write_random_file(dir + "/" + name, image.size,
                              0x9E3779B97F4A7C15ull + image.target_id) != 0) {
            return -1;
        }
        first_length += kImageHeaderSize + round_up_16(image.size);
        char section[256];
        // Target 10 appears as 0xA here, but as decimal in fw_10.bin and FW10-1.0.0. The remainder
        // by 8 keeps firmware addresses below the weights' 0x80000000: 10 gives 0x20000000, while
        // 4 and 12 both give 0x40000000.
        std::snprintf(section, sizeof section,
                      "\n[IMAGE_FILE]\ntarget_id: 0x%X\nfile_name: %s\ntarget_addr: 0x%08X\n"
                      "version_str: FW%02u-1.0.0\n",
                      image.target_id, name, 0x10000000u * (image.target_id % 8), image.target_id);
        params += section;
    }
    // The weights fill the first package and six later ones, less a little so
    // that the last chunk ends in pad bytes.
    const uint64_t first_capacity =
        kPackageMaxSize - (first_length + kImageHeaderSize + kPackageEndSize);
    // The arithmetic is unsigned, so the padded firmware (499808 bytes before headers) must leave
    // room in the first package or first_capacity wraps. The amount taken off must stay below
    // kLaterChunkCapacity, or the seventh package is no longer needed.
    const uint64_t weights_size = first_capacity + 6ull * kLaterChunkCapacity - 1001;
    if (write_random_file(dir + "/weights.bin", weights_size, 0xC2B2AE3D27D4EB4Full) != 0) {
        return -1;
    }
    params +=
        "\n[IMAGE_FILE]\ntarget_id: 0x10\nfile_name: weights.bin\ntarget_addr: 0x80000000\n"
        "version_str: NET-BENCH-1\n";
    if (write_bytes(dir + "/params.txt", reinterpret_cast<const uint8_t*>(params.data()),
                    params.size()) != 0) {
        return -1;
    }

    std::FILE* source = std::fopen(network_info.c_str(), "rb");
    if (source == nullptr) {
        std::fprintf(stderr, "bench: cannot open %s\n", network_info.c_str());
        return -1;
    }
    std::vector<uint8_t> text(65536);
    const size_t length = std::fread(text.data(), 1, text.size(), source);
    std::fclose(source);
    return write_bytes(dir + "/network_info.txt", text.data(), length);
}

int make_lvq_file(const std::string& path) {
    constexpr uint16_t kPackages = 7;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench: cannot create %s\n", path.c_str());
        return -1;
    }
    std::vector<uint8_t> package(kPackageMaxSize);
    std::vector<uint8_t> data(kPackageMaxSize);
    ByteStream stream{0x165667B19E3779F9ull};
    uint8_t version[kVersionFieldSize];
    copy_version_field(version, "LVQ-BENCH");
    bool ok = true;
    uint32_t address = 0x80000000u;
    for (uint16_t number = 1; number <= kPackages && ok; ++number) {
        // The buffer is reused, so clearing it keeps the previous package's bytes out of any gap
        // the store calls leave.
        std::memset(package.data(), 0, package.size());
        PackageHeader header{};
        header.current_num = number;
        header.total_num = kPackages;
        header.hdr_flag = number == 1 ? 1 : 0;
        store_package_header(package.data(), header);
        uint32_t offset = kPackageHeaderSize;
        uint32_t chunk = kLaterChunkCapacity;
        if (number == 1) {
            PackageInfo info{};
            info.image_count = 2;
            copy_version_field(info.packet_version, "BENCH");
            store_package_info(package.data() + offset, info);
            offset += kPackageInfoSize;
            const uint32_t firmware = 200003;
            stream.fill(data.data(), firmware);
            store_image_block(package.data() + offset, 4, 0x00100000u, version, data.data(),
                              firmware);
            offset += static_cast<uint32_t>(image_block_length(firmware));
            // The weights get what remains after the firmware block, less their own image header
            // and the package end.
            chunk = kPackageMaxSize - offset - kImageHeaderSize - kPackageEndSize;
        } else if (number == kPackages) {
            chunk = kLaterChunkCapacity - 4099;
        }
        stream.fill(data.data(), chunk);
        store_image_block(package.data() + offset, kWeightsTargetId, address, version, data.data(),
                          chunk);
        // The address advances by the chunk's data alone, keeping the weights contiguous on the
        // target, while offset advances by the whole stored block.
        address += chunk;
        offset += static_cast<uint32_t>(image_block_length(chunk));
        store_package_end(package.data() + offset);
        const uint32_t length = offset + kPackageEndSize;
        // The size is set last because it depends on the chunk chosen above; only that many bytes
        // of the buffer are written.
        set_download_size(package.data(), length);
        ok = std::fwrite(package.data(), 1, length, file) == length;
    }
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

// The fixed seed makes a shorter file a prefix of a longer one.
int make_copy_source(const std::string& path, uint64_t size) {
    return write_random_file(path, size, 0xD6E8FEB86659FD93ull);
}
