// tsbinfo --check on files made by the real programs, and on those files with
// single faults: every fault is found, at the byte offset where it sits.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>

#include "trailer_reader.h"
#include "tsb_sets.h"

namespace {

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
    const char* fragment;
    // When set, `at` counts from where this text stands in the trailer's
    // network_info.txt member.
    const char* in_network_info = nullptr;
};

// Positions inside the packages are the stored (word-reversed) ones: a field
// is reported at the lowest file offset of its bytes.
const ByteFault kByteFaults[] = {
    {"package_magic", 0, 0x01, 0, "magic"},
    {"download_size", 6, 0x01, 4, "download_size"},
    {"current_num", kPackage2 + 11, 0x01, kPackage2 + 10, "current_num"},
    {"total_num", kPackage2 + 9, 0x01, kPackage2 + 8, "total_num"},
    {"hdr_flag", 15, 0x01, 15, "hdr_flag"},
    {"header_reserved", 23, 0x80, 23, "reserved"},
    {"image_count", 35, 0x01, 34, "image_count"},
    {"packet_version_after_nul", 63, 0x41, 63, "NUL"},
    {"firmware_target", 66, 0x01, 64, "target"},
    {"firmware_image_size", 218, 0x01, 216, "image_size"},
    {"firmware_image_size_by_16", 219, 0x10, 216, "image_size"},
    {"image_reserved", 221, 0x01, 221, "reserved"},
    {"image_version_after_nul", 236, 0x01, 236, "NUL"},
    {"chunk_target_addr", kPackage2 + 38, 0x01, kPackage2 + 36, "target_addr"},
    {"chunk_version", kPackage2 + 48, 0x01, kPackage2 + 48, "differs"},
    {"chunk_image_size", kPackage2 + 41, 0x01, kPackage2 + 40, "image_size"},
    {"end_record_zero", kTrailer - 32 + 6, 0x01, kTrailer - 32 + 6, "PackageEnd"},
    {"end_record_magic", kTrailer - 1, 0x01, kTrailer - 4, "5963"},
    {"archive_magic", kTrailer, 0x01, kTrailer, "newc"},
    {"member_mode", kTrailer + 21, 0x01, kTrailer + 14, "mode"},
    {"member_name", kTrailer + 110, 0x01, kTrailer + 110, "expected"},
    {"register_address", kRegisterData, 0x01, kRegisterData, "register record 1 "},
    {"register_value", kRegisterData + 14 + 3, 0x01, kRegisterData + 14 + 3, "register record 3 "},
    // inputTensorNorm_K00=0x100 becomes 0x300: record 2 differs in its value's second byte.
    {"network_info_value", 6, 0x02, kRegisterData + 7 + 4, "register record 2 ", "K00=0x100"},
    {"network_info_rejected", 11, 0x05, kNetworkInfoData, "Invalid num of networks 4",
     "networkNum=1"},
};

void PrintTo(const ByteFault& fault, std::ostream* out) {
    *out << fault.name;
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
    EXPECT_TRUE(reports_offset(result.out, fault.reported, fault.fragment))
        << "expected offset " << fault.reported << " with \"" << fault.fragment << "\":\n"
        << result.out << result.err;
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

struct FileFault {
    const char* name;
    Bytes (*make)(const Bytes& original);
    uint64_t reported;
    const char* fragment;
};

const FileFault kFileFaults[] = {
    {"truncated_first_package", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + 5000); },
     0, "truncated"},
    {"truncated_second_package",
     [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kPackage2 + 1000); }, kPackage2,
     "truncated"},
    {"trailer_removed", [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kTrailer); },
     kTrailer, "missing"},
    {"trailer_truncated",
     [](const Bytes& o) { return Bytes(o.begin(), o.begin() + kTrailer + 300); }, kTrailer + 54,
     "declares 392 bytes"},
    {"member_missing", [](const Bytes& o) { return with_trailer_members(o, {0}); },
     kNetworkInfoHeader, "\"network_info.txt\" is missing"},
    {"members_swapped",
     [](const Bytes& o) {
         return with_trailer_members(o, {1, 0});
     },
     kTrailer + 110, "expected \"vsr820_regs\""},
    {"bytes_appended",
     [](const Bytes& o) {
         Bytes bytes = o;
         bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 0});
         return bytes;
     },
     0 /* the original size, filled in below */, "follow the end of the trailer"},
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
    const ProcessResult result = inspect(fault.make(*original_), {"--check"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.signal, 0);
    EXPECT_TRUE(reports_offset(result.out, reported, fault.fragment))
        << "expected offset " << reported << " with \"" << fault.fragment << "\":\n"
        << result.out << result.err;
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
    EXPECT_EQ(directory.exit_status, 1);
    EXPECT_EQ(directory.err, "tsbinfo: " + dir.root + ": is a directory\n");
    const ProcessResult missing = run_tsbinfo({"--check", dir.path("none.tsb")});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err,
              "tsbinfo: " + dir.path("none.tsb") + ": cannot open: No such file or directory\n");
    EXPECT_EQ(missing.out, "");
}

}  // namespace
