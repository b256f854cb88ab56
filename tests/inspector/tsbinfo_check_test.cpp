// tsbinfo --check on files made by the real programs, and on those files with
// single faults: every fault is found, at the byte offset where it sits.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "byte_source.h"
#include "cpio_newc_format.h"
#include "package_format.h"
#include "register_trailer.h"
#include "scoped_resources.h"
#include "sha256.h"
#include "trailer_reader.h"
#include "tsb_check.h"
#include "tsb_reader.h"
#include "tsb_sets.h"
#include "word_reversal.h"

namespace {

using nlohmann::json;

// The set every fault is made in: two firmware images and weights that need a
// second package. Its layout, worked out from the package format:
//   package 1 at 0: header, PackageInfo, target 4 (100 bytes + 12 pad) at 64,
//     target 8 (70000 bytes) at 208, the first weights chunk at 70240;
//   package 2 at 1048576, its chunk header at 1048608, 221824 bytes long;
//   the trailer at 1270400: "vsr820_regs" data at +124, its end-of-archive
//     record at +516 when network_info.txt is missing.
constexpr uint64_t kPackage2 = 1048576;
constexpr uint64_t kPackage2Length = 221824;
constexpr uint64_t kTrailer = kPackage2 + kPackage2Length;
constexpr uint64_t kRegisterData = kTrailer + 124;
constexpr uint64_t kNetworkInfoHeader = kTrailer + 124 + 392;
constexpr uint64_t kNetworkInfoData = kNetworkInfoHeader + 128;

SetRecipe fault_set() {
    return {"faults",
            {{4, pattern_bytes(100, 31), 0x00100000, "FW-A"},
             {8, pattern_bytes(70000, 32), 0x20000000, "DSP"},
             {16, pattern_bytes(1200000, 33), 0x80000000, "NET"}},
            "RGB",
            "CHECK"};
}

// One sound set shared by all tests of this file (building it takes a moment).
class CheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        original_ = new Bytes(read_file(build_set(*dir_, fault_set())));
    }
    static void TearDownTestSuite() {
        delete original_;
        delete dir_;
    }

    // Writes bytes as a file of its own and runs tsbinfo on it.
    ProcessResult inspect(const Bytes& bytes, const std::vector<std::string>& options) {
        const std::string path = scratch_.path("case.tsb");
        write_file(path, bytes);
        std::vector<std::string> args = options;
        args.push_back(path);
        return run_tsbinfo(args);
    }

    static TempDir* dir_;
    static Bytes* original_;
    TempDir scratch_;
};

TempDir* CheckTest::dir_ = nullptr;
Bytes* CheckTest::original_ = nullptr;

TEST_F(CheckTest, LayoutOfTheSetIsTheOneTheCasesAssume) {
    ASSERT_EQ(original_->size() > kNetworkInfoData, true);
    EXPECT_EQ(trailer_offset_of(*original_), kTrailer);
    const TrailerContents trailer = read_trailer_file(dir_->path("set.tsb"), kTrailer);
    ASSERT_TRUE(trailer.ok) << trailer.error;
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_EQ(trailer.members[0].size, 392);
    EXPECT_EQ(std::memcmp(original_->data() + kNetworkInfoHeader, "070701", 6), 0);
    EXPECT_EQ(std::memcmp(original_->data() + kNetworkInfoData, "networkID", 9), 0);
}

TEST_F(CheckTest, SoundFileChecksClean) {
    const ProcessResult result = inspect(*original_, {"--check"});
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(result.out, scratch_.path("case.tsb") + ": sound\n");
    EXPECT_EQ(result.err, "");
}

struct ByteFault {
    const char* name;
    uint64_t at;        // file offset of the byte changed
    uint8_t xor_mask;   // what it is XORed with
    uint64_t reported;  // offset the check must report
    const char* id;     // of the problem reported there
    // When set, `at` counts from where this text stands in the trailer's
    // network_info.txt member.
    const char* in_network_info = nullptr;
};

// Positions inside the packages are the stored (word-reversed) ones: a field
// is reported at the lowest file offset of its bytes.
const ByteFault kByteFaults[] = {
    {"package_magic", 0, 0x01, 0, "package.magic"},
    {"download_size", 6, 0x01, 4, "package.download_size"},
    {"current_num", kPackage2 + 11, 0x01, kPackage2 + 10, "package.current_num"},
    {"total_num", kPackage2 + 9, 0x01, kPackage2 + 8, "package.total_num_differs"},
    {"hdr_flag", 15, 0x01, 15, "package.hdr_flag"},
    {"header_reserved", 23, 0x80, 23, "field.reserved"},
    {"image_count", 35, 0x01, 34, "info.image_count"},
    {"packet_version_after_nul", 63, 0x41, 63, "field.after_nul"},
    {"firmware_target", 66, 0x01, 64, "firmware.target"},
    {"firmware_image_size", 218, 0x01, 216, "image.size_next_record"},
    {"firmware_image_size_by_16", 219, 0x10, 216, "image.size_next_record"},
    {"image_reserved", 221, 0x01, 221, "field.reserved"},
    {"image_version_after_nul", 236, 0x01, 236, "field.after_nul"},
    {"chunk_target_addr", kPackage2 + 38, 0x01, kPackage2 + 36, "weights.target_addr"},
    {"chunk_version", kPackage2 + 48, 0x01, kPackage2 + 48, "weights.version"},
    {"chunk_image_size", kPackage2 + 41, 0x01, kPackage2 + 40, "image.size_next_record"},
    {"end_record_zero", kTrailer - 32 + 6, 0x01, kTrailer - 32 + 6, "package.end_reserved"},
    {"end_record_magic", kTrailer - 1, 0x01, kTrailer - 4, "package.end_magic"},
    {"archive_magic", kTrailer, 0x01, kTrailer, "trailer.newc_magic"},
    {"member_mode", kTrailer + 21, 0x01, kTrailer + 14, "trailer.member_mode"},
    {"member_name", kTrailer + 110, 0x01, kTrailer + 110, "trailer.member_order"},
    {"register_address", kRegisterData, 0x01, kRegisterData, "trailer.register_record"},
    {"register_value", kRegisterData + 14 + 3, 0x01, kRegisterData + 14 + 3,
     "trailer.register_record"},
    // inputTensorNorm_K00=0x100 becomes 0x300: record 2 differs in its value's second byte.
    {"network_info_value", 6, 0x02, kRegisterData + 7 + 4, "trailer.register_record", "K00=0x100"},
    {"network_info_rejected", 11, 0x05, kNetworkInfoData, "trailer.network_info_load",
     "networkNum=1"},
};

void PrintTo(const ByteFault& fault, std::ostream* out) {
    *out << fault.name;
}

// Whether the check, run in-process on bytes, finds a problem with this id at
// offset; lists what it found when not.
::testing::AssertionResult finds_problem(const Bytes& bytes, uint64_t offset, const char* id) {
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    TsbModel model;
    EXPECT_TRUE(read_tsb(source, model).ok());
    CheckResult check;
    EXPECT_TRUE(check_tsb(source, model, check).ok());
    std::string found;
    for (const Problem& problem : check.problems) {
        if (problem.offset == offset && std::string(problem.id) == id) {
            return ::testing::AssertionSuccess();
        }
        found += "\n" + std::to_string(problem.offset) + " " + problem.id + ": " + problem.message;
    }
    return ::testing::AssertionFailure() << "no " << id << " at " << offset << "; found:" << found;
}

class ByteFaultTest : public CheckTest, public ::testing::WithParamInterface<ByteFault> {};

TEST_P(ByteFaultTest, IsFoundAtItsOffset) {
    const ByteFault& fault = GetParam();
    Bytes bytes = *original_;
    uint64_t at = fault.at;
    if (fault.in_network_info != nullptr) {
        at += kNetworkInfoData + network_info_text("RGB").find(fault.in_network_info);
    }
    bytes[at] ^= fault.xor_mask;
    const ProcessResult result = inspect(bytes, {"--check"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_TRUE(reports_offset(result.out, fault.reported, ""))
        << "expected offset " << fault.reported << ":\n"
        << result.out << result.err;
    EXPECT_TRUE(finds_problem(bytes, fault.reported, fault.id));
}

INSTANTIATE_TEST_SUITE_P(Faults, ByteFaultTest, ::testing::ValuesIn(kByteFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The trailer archive written anew with only the given members of the original.
Bytes with_trailer_members(const Bytes& original, const std::vector<size_t>& keep) {
    const TrailerContents trailer =
        read_trailer(Bytes(original.begin() + kTrailer, original.end()));
    Bytes archive_bytes(1 << 16);
    size_t used = 0;
    struct archive* archive = archive_write_new();
    archive_write_add_filter_none(archive);
    archive_write_set_bytes_in_last_block(archive, 1);
    archive_write_set_format_cpio_newc(archive);
    archive_write_open_memory(archive, archive_bytes.data(), archive_bytes.size(), &used);
    for (size_t index : keep) {
        const TrailerMember& member = trailer.members.at(index);
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(archive, entry);
        archive_write_data(archive, member.data.data(), member.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(archive);
    archive_write_free(archive);
    Bytes bytes = original;
    bytes.resize(kTrailer);
    archive_bytes.resize(used);
    bytes.insert(bytes.end(), archive_bytes.begin(), archive_bytes.end());
    return bytes;
}

// Crafted files, each made from a sound file by one change: the exit status
// of --check, the offset and id of its first problem (none for a sound file),
// and what the layout assessment says about a rebuild by Vendrak. Many header
// faults share the id trailer.bytes; the fragment says which field differs.
constexpr uint64_t kNoProblem = ~uint64_t{0};

struct CraftedFile {
    const char* name;
    Bytes (*make)(const Bytes& original);
    int exit_status;
    uint64_t first_problem;  // kNoProblem for a sound file
    const char* id;          // of the first problem; "" for a sound file
    const char* fragment;    // in the first problem's line: which field or member
    const char* layout;      // in layout_problem; "" when Vendrak rebuilds the same bytes
    uint64_t extend_to = 0;  // when set, the file is made this long (sparse) after writing
};

// The trailer of the fault set is at kTrailer; its end-of-archive record is
// the last 124 bytes (header, "TRAILER!!!" and its NUL, 1 pad byte).
constexpr uint64_t kEndRecordLength = 124;

uint64_t field_at(uint64_t header, int field) {
    return header + newc_field_offset(field);
}

// The last hex digit of a header field changed: 0 becomes 1, anything else 0.
Bytes with_field_changed(Bytes bytes, uint64_t header, int field) {
    uint8_t& digit = bytes[field_at(header, field) + kNewcFieldSize - 1];
    digit = digit == '0' ? '1' : '0';
    return bytes;
}

Bytes with_byte(Bytes bytes, uint64_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// The original's packages followed by the trailer our own writer makes for
// text: a sound file whose network_info.txt is not a multiple of 4 long.
Bytes with_trailer_for(const Bytes& original, const std::string& text) {
    Bytes records;
    Bytes archive;
    EXPECT_EQ(
        register_trailer_in_memory(text.data(), text.size(), "network_info.txt", records, archive),
        0);
    EXPECT_EQ(records.size(), 392u);
    Bytes bytes(original.begin(), original.begin() + kTrailer);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    return bytes;
}

// network_info.txt for a Y input: 890 bytes, so 2 pad bytes follow its data.
const std::string& y_text() {
    static const std::string text = network_info_text("Y");
    return text;
}
uint64_t y_data_end() {
    return kNetworkInfoData + y_text().size();
}

// One image block of a crafted package.
struct Block {
    uint32_t target;
    uint32_t addr;
    Bytes data;
    const char* version;
};

// A package in plain byte order: header, PackageInfo in the first, the
// blocks, the end record.
Bytes package_of(uint16_t number, uint16_t total, const std::vector<Block>& blocks,
                 uint16_t image_count = 0) {
    Bytes package(kPackageMaxSize, 0);
    uint32_t position = number == 1 ? kPackageHeaderSize + kPackageInfoSize : kPackageHeaderSize;
    for (const Block& block : blocks) {
        uint8_t version[kVersionFieldSize] = {};
        std::memcpy(version, block.version,
                    std::min<size_t>(std::strlen(block.version), kVersionFieldSize));
        store_image_block(package.data() + position, block.target, block.addr, version,
                          block.data.data(), static_cast<uint32_t>(block.data.size()));
        position += static_cast<uint32_t>(image_block_length(block.data.size()));
    }
    store_package_end(package.data() + position);
    const uint32_t length = position + kPackageEndSize;
    store_package_header(package.data(),
                         {length - 64, number, total, number == 1 ? uint8_t{1} : uint8_t{0}});
    if (number == 1) {
        store_package_info(package.data() + kPackageHeaderSize,
                           {image_count != 0 ? image_count : static_cast<uint16_t>(blocks.size()),
                            {'C', 'R', 'A', 'F', 'T'}});
    }
    package.resize(length);
    return package;
}

// The packages word-reversed, followed by the original's trailer.
Bytes tsb_of(const Bytes& original, const std::vector<Bytes>& packages) {
    Bytes bytes;
    for (const Bytes& package : packages) {
        const size_t at = bytes.size();
        bytes.resize(at + package.size());
        reverse_words(bytes.data() + at, package.data(), package.size());
    }
    bytes.insert(bytes.end(), original.begin() + kTrailer, original.end());
    return bytes;
}

// Package 1 full: a 100-byte firmware image and the first weights chunk.
constexpr uint32_t kFullFirstChunk = kPackageMaxSize - 64 - 144 - 64;

const CraftedFile kCraftedFiles[] = {
    // Each field of the first member's header.
    {"regs_ino", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcIno); }, 1,
     field_at(kTrailer, kNewcIno), "trailer.bytes",
     "field ino of the header of member \"vsr820_regs\"", "not sound"},
    {"regs_mode", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcMode); }, 1,
     field_at(kTrailer, kNewcMode), "trailer.member_mode", "has mode 0100640", "not sound"},
    {"regs_uid", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcUid); }, 1,
     field_at(kTrailer, kNewcUid), "trailer.bytes", "field uid of the header", "not sound"},
    {"regs_gid", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcGid); }, 1,
     field_at(kTrailer, kNewcGid), "trailer.bytes", "field gid of the header", "not sound"},
    {"regs_nlink", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcNlink); }, 1,
     field_at(kTrailer, kNewcNlink), "trailer.bytes", "field nlink of the header", "not sound"},
    {"regs_mtime", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcMtime); }, 1,
     field_at(kTrailer, kNewcMtime), "trailer.bytes", "field mtime of the header", "not sound"},
    {"regs_filesize", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcFilesize); },
     // A lying size: the next header is looked for 8 bytes early.
     1, kTrailer + 124 + 384, "trailer.newc_magic", "no cpio \"newc\" header", "not sound"},
    {"regs_devmajor", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcDevmajor); },
     1, field_at(kTrailer, kNewcDevmajor), "trailer.bytes", "field devmajor of the header",
     "not sound"},
    {"regs_devminor", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcDevminor); },
     1, field_at(kTrailer, kNewcDevminor), "trailer.bytes", "field devminor of the header",
     "not sound"},
    {"regs_rdevmajor",
     [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcRdevmajor); }, 1,
     field_at(kTrailer, kNewcRdevmajor), "trailer.bytes", "field rdevmajor of the header",
     "not sound"},
    {"regs_rdevminor",
     [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcRdevminor); }, 1,
     field_at(kTrailer, kNewcRdevminor), "trailer.bytes", "field rdevminor of the header",
     "not sound"},
    {"regs_namesize", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcNamesize); },
     1, field_at(kTrailer, kNewcNamesize), "trailer.namesize", "namesize 0 of the member header",
     "not sound"},
    {"regs_check", [](const Bytes& o) { return with_field_changed(o, kTrailer, kNewcCheck); }, 1,
     field_at(kTrailer, kNewcCheck), "trailer.bytes", "field check of the header", "not sound"},
    // The second member's header, where a field does not move anything.
    {"info_ino", [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcIno); },
     1, field_at(kNetworkInfoHeader, kNewcIno), "trailer.bytes",
     "field ino of the header of member \"network_info.txt\"", "not sound"},
    {"info_uid", [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcUid); },
     1, field_at(kNetworkInfoHeader, kNewcUid), "trailer.bytes", "field uid", "not sound"},
    {"info_mtime",
     [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcMtime); }, 1,
     field_at(kNetworkInfoHeader, kNewcMtime), "trailer.bytes", "field mtime", "not sound"},
    {"info_rdevminor",
     [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcRdevminor); }, 1,
     field_at(kNetworkInfoHeader, kNewcRdevminor), "trailer.bytes", "field rdevminor", "not sound"},
    {"info_check",
     [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcCheck); }, 1,
     field_at(kNetworkInfoHeader, kNewcCheck), "trailer.bytes", "field check", "not sound"},
    // Two members with nlink 2 and one ino: an extractor makes network_info.txt
    // a hard link to the register member.
    {"hard_link_pair",
     [](const Bytes& o) {
         Bytes bytes = o;
         bytes[field_at(kTrailer, kNewcNlink) + 7] = '2';
         bytes[field_at(kNetworkInfoHeader, kNewcNlink) + 7] = '2';
         return bytes;
     },
     1, field_at(kTrailer, kNewcNlink), "trailer.bytes",
     "field nlink of the header of member \"vsr820_regs\"", "not sound"},
    // The end-of-archive record with a mode, or with data.
    {"end_record_mode",
     [](const Bytes& o) { return with_field_changed(o, o.size() - kEndRecordLength, kNewcMode); },
     1, 0 /* from the end, below */, "trailer.bytes",
     "field mode of the header of the end-of-archive record", "not sound"},
    {"end_record_data",
     [](const Bytes& o) {
         Bytes bytes = with_field_changed(o, o.size() - kEndRecordLength, kNewcFilesize);
         bytes.insert(bytes.end(), {'x', 0, 0, 0});
         return bytes;
     },
     1, 0 /* from the end, below */, "trailer.bytes",
     "field filesize of the header of the end-of-archive record", "not sound"},
    // Pad bytes that are not zero.
    {"pad_after_name", [](const Bytes& o) { return with_byte(o, kTrailer + 122, 0x20); }, 1,
     kTrailer + 122, "trailer.bytes", "pad byte after the name of member \"vsr820_regs\" is 0x20",
     "not sound"},
    {"sound_with_data_pad", [](const Bytes& o) { return with_trailer_for(o, y_text()); }, 0,
     kNoProblem, "", "", ""},
    {"pad_after_data",
     [](const Bytes& o) { return with_byte(with_trailer_for(o, y_text()), y_data_end() + 1, 1); },
     1, y_data_end() + 1, "trailer.bytes",
     "pad byte after the data of member \"network_info.txt\" is 0x01", "not sound"},
    // A lying size: network_info.txt declared 12 bytes short.
    {"info_size_short",
     [](const Bytes& o) { return with_field_changed(o, kNetworkInfoHeader, kNewcFilesize); }, 1,
     kNetworkInfoData, "trailer.network_info_load", "network_info.txt cannot be loaded",
     "not sound"},
    // A member above the bound, in a sparse file that really holds it.
    {"huge_member",
     [](const Bytes& o) {
         Bytes bytes = o;
         const char* size = "01000004";
         std::memcpy(bytes.data() + field_at(kNetworkInfoHeader, kNewcFilesize), size, 8);
         return bytes;
     },
     1, field_at(kNetworkInfoHeader, kNewcFilesize), "trailer.member_too_large",
     "more than the 16777216 bytes", "not sound", kNetworkInfoData + 0x01000004 + 124},
    {"package_info_reserved",
     [](const Bytes& o) { return with_byte(o, field_file_offset(0, 32 + 5), 0x01); }, 1,
     field_file_offset(0, 32 + 5), "field.reserved", "PackageInfo: reserved byte 5", "not sound"},
    // Files whose packages Vendrak never writes so; the trailer is the sound one.
    {"two_firmware_blocks_one_target",
     [](const Bytes& o) {
         return tsb_of(o, {package_of(1, 1,
                                      {{4, 0x100, pattern_bytes(100, 1), "A"},
                                       {4, 0x200, pattern_bytes(48, 2), "B"}})});
     },
     1, field_file_offset(0, 64 + 144, 4), "firmware.order", "target 0x04 follows target 0x04",
     "not sound"},
    {"firmware_after_weights",
     [](const Bytes& o) {
         return tsb_of(o, {package_of(1, 1,
                                      {{16, 0x100, pattern_bytes(100, 1), "W"},
                                       {8, 0x200, pattern_bytes(48, 2), "B"}})});
     },
     1, field_file_offset(0, 64 + 144, 4), "firmware.after_weights", "follows the weights",
     "not sound"},
    {"later_package_with_two_blocks",
     [](const Bytes& o) {
         return tsb_of(
             o, {package_of(1, 2,
                            {{4, 0x100, pattern_bytes(100, 1), "A"},
                             {16, 0x8000, pattern_bytes(kFullFirstChunk, 2), "W"}}),
                 package_of(2, 2,
                            {{16, 0x8000 + kFullFirstChunk, pattern_bytes(32, 3), "W"},
                             {16, 0x8000 + kFullFirstChunk + 32, pattern_bytes(16, 4), "W"}})});
     },
     1, kPackageMaxSize + 32, "package.image_count", "package 2 holds 2 image blocks", "not sound"},
    // package 1 says 3 packages where the file holds 2.
    {"total_num_beyond_the_packages",
     [](const Bytes& o) {
         return tsb_of(
             o, {package_of(1, 3,
                            {{4, 0x100, pattern_bytes(100, 1), "A"},
                             {16, 0x8000, pattern_bytes(kFullFirstChunk, 2), "W"}}),
                 package_of(2, 3, {{16, 0x8000 + kFullFirstChunk, pattern_bytes(32, 3), "W"}})});
     },
     1, field_file_offset(0, kHeaderTotalNumOffset, 2), "package.total_num",
     "total_num 3, but the file holds 2", "not sound"},
    // Sound files (the converter rebuilds them) that Vendrak would not.
    {"two_weights_blocks_in_one_package",
     [](const Bytes& o) {
         return tsb_of(o, {package_of(1, 1,
                                      {{4, 0x100, pattern_bytes(100, 1), "A"},
                                       {16, 0x8000, pattern_bytes(48, 2), "W"},
                                       {16, 0x8000 + 48, pattern_bytes(40, 3), "W"}})});
     },
     0, kNoProblem, "", "", "package 1 holds 2 weights blocks"},
    {"firmware_fills_package_1",
     [](const Bytes& o) {
         return tsb_of(
             o, {package_of(1, 2, {{4, 0x100, pattern_bytes(kPackageMaxSize - 128, 1), "A"}}),
                 package_of(2, 2, {{16, 0x8000, pattern_bytes(100, 2), "W"}})});
     },
     0, kNoProblem, "", "", "the firmware blocks fill the first package"},
    {"version_with_a_key_word",
     [](const Bytes& o) {
         return tsb_of(o, {package_of(1, 1, {{4, 0x100, pattern_bytes(100, 1), "my_file_name"}})});
     },
     0, kNoProblem, "", "", "contains \"file_name\""},
    {"vendrak_layout",
     [](const Bytes& o) {
         return tsb_of(o, {package_of(1, 1,
                                      {{4, 0x100, pattern_bytes(100, 1), "A"},
                                       {16, 0x8000, pattern_bytes(48, 2), "W"}})});
     },
     0, kNoProblem, "", "", ""},
};

void PrintTo(const CraftedFile& file, std::ostream* out) {
    *out << file.name;
}

class CraftedFileTest : public CheckTest, public ::testing::WithParamInterface<CraftedFile> {};

TEST_P(CraftedFileTest, CheckStatusFirstProblemAndLayout) {
    const CraftedFile& file = GetParam();
    const Bytes bytes = file.make(*original_);
    uint64_t first = file.first_problem;
    if (first == 0) {
        // A field of the end-of-archive record, counted from the file's end.
        const uint64_t end_record = original_->size() - kEndRecordLength;
        first = field_at(end_record,
                         std::string(file.name) == "end_record_mode" ? kNewcMode : kNewcFilesize);
    }
    const std::string path = scratch_.path("case.tsb");
    write_file(path, bytes);
    if (file.extend_to != 0) {
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(file.extend_to)), 0);
    }
    const ProcessResult result = run_tsbinfo({"--check", path});
    EXPECT_EQ(result.exit_status, file.exit_status) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_FALSE(lines.empty());
    if (first == kNoProblem) {
        // Warnings, if any, come before the verdict.
        EXPECT_EQ(lines.back(), path + ": sound") << result.out;
    } else {
        const std::string prefix = "offset " + std::to_string(first) + " (";
        EXPECT_EQ(lines.front().rfind(prefix, 0), 0u) << "expected " << prefix << "\n"
                                                      << result.out;
        EXPECT_NE(lines.front().find(file.fragment), std::string::npos) << result.out;
    }

    // The first problem's id and the layout assessment, in-process on the
    // same file.
    const ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.fd, 0);
    ByteSource source;
    source.fd = fd.fd;
    source.size = file.extend_to != 0 ? file.extend_to : bytes.size();
    TsbModel model;
    EXPECT_TRUE(read_tsb(source, model).ok());
    CheckResult check;
    EXPECT_TRUE(check_tsb(source, model, check).ok());
    if (first == kNoProblem) {
        EXPECT_TRUE(check.problems.empty());
    } else {
        ASSERT_FALSE(check.problems.empty());
        EXPECT_EQ(check.problems.front().offset, first);
        EXPECT_EQ(std::string(check.problems.front().id), file.id)
            << check.problems.front().message;
    }
    if (file.extend_to != 0) {
        return;
    }
    if (std::string(file.layout).empty()) {
        EXPECT_EQ(check.layout_problem, "");
    } else {
        EXPECT_NE(check.layout_problem.find(file.layout), std::string::npos)
            << check.layout_problem;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CraftedFileTest, ::testing::ValuesIn(kCraftedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// --json carries the verdict with or without --check; with --check a file
// that reads but is unsound ends with exit status 1.
TEST_F(CheckTest, JsonCarriesTheVerdict) {
    const Bytes bytes = with_field_changed(*original_, kTrailer, kNewcNlink);
    const ProcessResult checked = inspect(bytes, {"--json", "--check"});
    EXPECT_EQ(checked.exit_status, 1) << checked.out << checked.err;
    const nlohmann::json report = nlohmann::json::parse(checked.out);
    EXPECT_FALSE(report["sound"].get<bool>());
    ASSERT_FALSE(report["problems"].empty());
    EXPECT_EQ(report["problems"][0]["offset"].get<uint64_t>(), field_at(kTrailer, kNewcNlink));

    const ProcessResult shown = inspect(bytes, {"--json"});
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["problems"], report["problems"]);

    const ProcessResult sound = inspect(*original_, {"--json", "--check"});
    EXPECT_EQ(sound.exit_status, 0);
    EXPECT_TRUE(nlohmann::json::parse(sound.out)["sound"].get<bool>());
}

// A trailer member of exactly 16 MiB (size field 0x01000000) is at the bound:
// read like any other, and the file is sound with it. Four bytes more, and it
// is a problem reported from its header, never read: no digest.
TEST_F(CheckTest, MemberOfExactly16MiBIsAtTheBound) {
    std::string text = network_info_text("RGB");
    text.resize(0x01000000, '\n');
    const Bytes at_bound = with_trailer_for(*original_, text);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(at_bound.data()) +
                              field_at(kNetworkInfoHeader, kNewcFilesize),
                          8),
              "01000000");
    Bytes over = at_bound;
    std::memcpy(over.data() + field_at(kNetworkInfoHeader, kNewcFilesize), "01000004", 8);
    over.insert(over.begin() + static_cast<long>(kNetworkInfoData + text.size()), 4, '\n');

    const ProcessResult sound = inspect(at_bound, {"--check"});
    EXPECT_EQ(sound.exit_status, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.out, scratch_.path("case.tsb") + ": sound\n");
    const json at_doc = json::parse(inspect(at_bound, {"--json"}).out);
    EXPECT_EQ(at_doc["trailer"]["members"][1]["sha256"],
              sha256_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    // --diff loads it as it is on each side: the file is the same as itself.
    const std::string bound_path = scratch_.path("bound.tsb");
    write_file(bound_path, at_bound);
    const ProcessResult same = run_tsbinfo({"--diff", bound_path, bound_path});
    EXPECT_EQ(same.exit_status, 0) << same.out << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, "");

    const ProcessResult unsound = inspect(over, {"--check"});
    EXPECT_EQ(unsound.exit_status, 1);
    const std::vector<std::string> lines = lines_of(unsound.out);
    ASSERT_EQ(lines.size(), 2u) << unsound.out;
    EXPECT_TRUE(reports_offset(lines[0], field_at(kNetworkInfoHeader, kNewcFilesize),
                               "declares 16777220 bytes, more than the 16777216 bytes"))
        << unsound.out;
    EXPECT_EQ(lines[1], scratch_.path("case.tsb") + ": 1 problem");
    const json over_doc = json::parse(inspect(over, {"--json"}).out);
    EXPECT_TRUE(over_doc["trailer"]["members"][1]["sha256"].is_null());
    EXPECT_FALSE(over_doc["trailer"]["members"][0]["sha256"].is_null());
}

// A value wider than its register is what Vendrak writes for a large input:
// a warning, and the file stays sound.
TEST_F(CheckTest, WideRegisterValueIsAWarning) {
    std::string text = network_info_text("RGB");
    for (const char* key : {"inputTensorWidth=224", "inputTensorHeight=224"}) {
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        text.replace(at + std::strlen(key) - 3, 3, "8000");
    }
    const ProcessResult result = inspect(with_trailer_for(*original_, text), {"--check"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[0].rfind("warning: offset ", 0), 0u) << result.out;
    EXPECT_NE(lines[0].find("(sizes): value 0x000124F9 is wider than its 2-byte register; the "
                            "sensor keeps only the low bytes"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(lines[1], scratch_.path("case.tsb") + ": sound");
    const json doc = json::parse(inspect(with_trailer_for(*original_, text), {"--json"}).out);
    ASSERT_FALSE(doc["warnings"].empty()) << doc;
    EXPECT_EQ(doc["warnings"][0]["id"], "registers.value_width");
}

// Nothing of the check depends on a temporary directory.
TEST_F(CheckTest, NeedsNoTemporaryDirectory) {
    const std::string path = scratch_.path("case.tsb");
    write_file(path, *original_);
    const ProcessResult result =
        run_process_env(TSBINFO_BIN, {"tsbinfo", "--check", path}, "", {"TMPDIR=/nonexistent"});
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, path + ": sound\n");
}

struct FileFault {
    const char* name;
    Bytes (*make)(const Bytes& original);
    uint64_t reported;
    const char* id;  // of the problem reported there
};

const FileFault kFileFaults[] = {
    {"truncated_first_package", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + 5000); },
     0, "package.truncated"},
    {"truncated_second_package",
     [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kPackage2 + 1000); }, kPackage2,
     "package.truncated"},
    {"trailer_removed", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kTrailer); },
     kTrailer, "trailer.missing"},
    {"trailer_truncated",
     [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kTrailer + 300); }, kTrailer + 54,
     "trailer.member_truncated"},
    {"member_missing", [](const Bytes& o) { return with_trailer_members(o, {0}); },
     kNetworkInfoHeader, "trailer.member_missing"},
    {"members_swapped",
     [](const Bytes& o) {
         return with_trailer_members(o, {1, 0});
     },
     kTrailer + 110, "trailer.member_order"},
    {"bytes_appended",
     [](const Bytes& o) {
         Bytes bytes = o;
         bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0});
         return bytes;
     },
     0 /* the original size, filled in below */, "trailer.following_bytes"},
};

void PrintTo(const FileFault& fault, std::ostream* out) {
    *out << fault.name;
}

class FileFaultTest : public CheckTest, public ::testing::WithParamInterface<FileFault> {};

TEST_P(FileFaultTest, IsFoundAtItsOffset) {
    const FileFault& fault = GetParam();
    const uint64_t reported = fault.reported != 0 || std::string(fault.name) != "bytes_appended"
                                  ? fault.reported
                                  : original_->size();
    const Bytes bytes = fault.make(*original_);
    const ProcessResult result = inspect(bytes, {"--check"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_TRUE(reports_offset(result.out, reported, "")) << "expected offset " << reported << ":\n"
                                                          << result.out << result.err;
    EXPECT_TRUE(finds_problem(bytes, reported, fault.id));
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, ::testing::ValuesIn(kFileFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged input in the plain report: a clear error with the offset on
// standard error and exit status 1, never a crash.
struct BadInput {
    const char* name;
    Bytes (*make)(const Bytes& original);
    const char* error;  // expected on standard error
};

Bytes set_bytes(Bytes bytes, uint64_t at, const Bytes& value) {
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<long>(at));
    return bytes;
}

const BadInput kBadInputs[] = {
    {"empty", [](const Bytes&) { return Bytes(); }, "offset 0 (0x0): the file is empty"},
    {"garbage", [](const Bytes&) { return pattern_bytes(5000, 40); },
     "offset 0 (0x0): not a .tsb file"},
    {"tiny", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + 3); },
     "offset 0 (0x0): not a .tsb file"},
    {"cut_in_header", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + 40); },
     "offset 0 (0x0): package 1 at offset 0 is truncated"},
    {"cut_in_second_package",
     [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kPackage2 + 31); },
     "offset 1048576 (0x100000): package 2 at offset 1048576 is truncated"},
    {"huge_download_size",
     [](const Bytes& o) {
         return set_bytes(o, kPackage2 + 4, {0xFF, 0xFF, 0xFF, 0xF0});
     },
     "offset 1048580 (0x100004): package 2: download_size 4294967280 does not match"},
    {"huge_image_size",
     [](const Bytes& o) {
         return set_bytes(o, kPackage2 + 40, {0xFF, 0xFF, 0xFF, 0xF0});
     },
     "offset 1048616 (0x100028): image_size 4294967280 of the image block at offset 1048608"},
    {"huge_member_size",
     [](const Bytes& o) { return set_bytes(o, kNetworkInfoHeader + 54, text_bytes("FFFFFFF0")); },
     "declares 4294967280 bytes"},
    {"member_size_not_hex",
     [](const Bytes& o) { return set_bytes(o, kNetworkInfoHeader + 54, text_bytes("0000g000")); },
     "field filesize of the member header"},
    {"package_after_seventh",
     [](const Bytes& o) {
         // Eight copies of the second package's header walk past the limit.
         Bytes bytes(o.begin(), o.begin() + kPackage2);
         const Bytes later(o.begin() + kPackage2, o.begin() + kTrailer);
         for (int i = 0; i < 7; ++i) {
             bytes.insert(bytes.end(), later.begin(), later.end());
         }
         return bytes;
     },
     "a set holds at most 7 packages"},
};

void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

class BadInputTest : public CheckTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, GivesAClearErrorWithTheOffset) {
    const BadInput& input = GetParam();
    const ProcessResult result = inspect(input.make(*original_), {});
    EXPECT_EQ(result.exit_status, 1) << result.out << result.err;
    EXPECT_EQ(result.signal, 0);
    EXPECT_NE(result.err.find(input.error), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("tsbinfo: ", 0), 0u) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadFileTest, DirectoryAndMissingFileAreErrors) {
    TempDir dir;
    const ProcessResult directory = run_tsbinfo({dir.root});
    EXPECT_EQ(directory.exit_status, 2);
    EXPECT_EQ(directory.err, "tsbinfo: " + dir.root + ": is a directory\n");
    // A file that cannot be opened says nothing about a file's content.
    const ProcessResult missing = run_tsbinfo({"--check", dir.path("none.tsb")});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.err,
              "tsbinfo: " + dir.path("none.tsb") + ": cannot open: No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    const ProcessResult device = run_tsbinfo({"--check", "/dev/null"});
    EXPECT_EQ(device.exit_status, 2);
    EXPECT_EQ(device.err, "tsbinfo: /dev/null: not a regular file\n");
    EXPECT_EQ(device.out, "");
}

}  // namespace
