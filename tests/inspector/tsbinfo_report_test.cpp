// The text and JSON reports of the real tsbinfo, its command line, and the
// warnings of an extraction whose values cannot be written back exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "byte_order.h"
#include "package_format.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

std::string hex(const char* format, uint64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    return text;
}

bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text)) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

TEST(ReportTest, JsonHoldsTheFiguresOfTheTextReport) {
    TempDir dir;
    const std::string tsb = build_set(dir, {"report",
                                            {{4, pattern_bytes(100, 50), 0x100, "A \"quoted\" \\"},
                                             {16, pattern_bytes(1100000, 51), 0x80000000, "NET"}},
                                            "Y",
                                            "REPORT-1"});
    ASSERT_FALSE(tsb.empty());
    const ProcessResult text = run_tsbinfo({tsb});
    const ProcessResult doc = run_tsbinfo({"--json", "--check", tsb});
    ASSERT_EQ(text.exit_status, 0) << text.err;
    ASSERT_EQ(doc.exit_status, 0) << doc.err;
    EXPECT_EQ(text.err, "");
    const json report = json::parse(doc.out);

    EXPECT_TRUE(report["sound"].get<bool>());
    EXPECT_TRUE(report["problems"].empty());
    EXPECT_TRUE(report["warnings"].empty());
    EXPECT_EQ(report["file_size"].get<uint64_t>(), read_file(tsb).size());
    EXPECT_EQ(report["packages_size"].get<uint64_t>() + report["trailer_size"].get<uint64_t>(),
              report["file_size"].get<uint64_t>());

    EXPECT_TRUE(has_line(
        text.out, "file " + tsb + ": " + std::to_string(report["file_size"].get<uint64_t>()) +
                      " bytes: 2 packages of " +
                      std::to_string(report["packages_size"].get<uint64_t>()) +
                      " bytes, trailer of " +
                      std::to_string(report["trailer_size"].get<uint64_t>()) + " bytes"))
        << text.out;
    EXPECT_TRUE(
        has_line(text.out, "  PackageInfo: image_count " +
                               std::to_string(report["package_info"]["image_count"].get<int>()) +
                               ", packet version \"" +
                               report["package_info"]["packet_version"].get<std::string>() + "\""));
    ASSERT_EQ(report["packages"].size(), 2u);
    for (const json& package : report["packages"]) {
        EXPECT_TRUE(has_line(
            text.out, "package " + std::to_string(package["number"].get<int>()) + " at offset " +
                          std::to_string(package["offset"].get<uint64_t>()) + ": length " +
                          std::to_string(package["length"].get<uint64_t>()) + ", current_num " +
                          std::to_string(package["current_num"].get<int>()) + "/total_num " +
                          std::to_string(package["total_num"].get<int>()) + ", hdr_flag " +
                          std::to_string(package["hdr_flag"].get<int>()) + ", download_size " +
                          std::to_string(package["download_size"].get<uint64_t>())))
            << package.dump();
        for (const json& image : package["images"]) {
            std::string line = "  image at offset " +
                               std::to_string(image["offset"].get<uint64_t>()) + ": target " +
                               std::to_string(image["target_id"].get<int>());
            if (!image["weights_chunk"].is_null()) {
                line += " (weights chunk " +
                        std::to_string(image["weights_chunk"]["number"].get<int>()) +
                        " at weights offset " +
                        std::to_string(image["weights_chunk"]["weights_offset"].get<uint64_t>()) +
                        ")";
            }
            line += hex(", address 0x%08llX", image["target_addr"].get<uint64_t>()) +
                    ", image_size " + std::to_string(image["image_size"].get<uint64_t>()) +
                    ", data " + std::to_string(image["data_length"].get<uint64_t>()) + ", pad " +
                    std::to_string(image["pad"].get<int>()) + ", version \"" +
                    image["version"].get<std::string>() + "\"";
            EXPECT_TRUE(has_line(text.out, line)) << line << "\n" << text.out;
        }
    }
    // The escaped version string is the same in both.
    EXPECT_EQ(report["packages"][0]["images"][0]["version"], "A \\\"quoted\\\" \\\\");
    EXPECT_EQ(report["packages"][0]["images"][0]["pad"], 12);

    for (const json& member : report["trailer"]["members"]) {
        EXPECT_TRUE(
            has_line(text.out, "  member \"" + member["name"].get<std::string>() + "\" at offset " +
                                   std::to_string(member["offset"].get<uint64_t>()) + ": " +
                                   std::to_string(member["size"].get<uint64_t>()) +
                                   " bytes, mode " + hex("0%llo", member["mode"].get<uint64_t>())));
    }
    ASSERT_EQ(report["registers"].size(), 56u);
    for (const json& reg : report["registers"]) {
        char line[128];
        std::snprintf(line, sizeof line, "  %2d  0x%04X  width %d  value 0x%08X  %s",
                      reg["index"].get<int>(), reg["address"].get<unsigned>(),
                      reg["width"].get<int>(), reg["value"].get<unsigned>(),
                      reg["group"].get<std::string>().c_str());
        EXPECT_TRUE(has_line(text.out, line)) << line;
    }
    const json& network = report["network"];
    EXPECT_EQ(network["sequence"], "single-channel");
    EXPECT_EQ(network["mode"], 1);
    EXPECT_TRUE(has_line(
        text.out, "network: single-channel sequence (mode 1), input " +
                      std::to_string(network["input_units"].get<unsigned>()) + " units, output " +
                      std::to_string(network["output_units"].get<unsigned>()) + " units"));
    // 256-byte header (268 -> 1 unit) + 224x224 Y input (50176 -> 20 units);
    // outputs (1000+8)*2 -> 1 unit and 4*4 -> 1 unit.
    EXPECT_EQ(network["input_units"], 21);
    EXPECT_EQ(network["output_units"], 3);
}

TEST(ReportTest, JsonOfADamagedFileListsTheProblems) {
    TempDir dir;
    const std::string tsb =
        build_set(dir, {"damaged", {{4, pattern_bytes(64, 52), 0, "X"}}, "RGB", ""});
    ASSERT_FALSE(tsb.empty());
    Bytes bytes = read_file(tsb);
    bytes.resize(bytes.size() - 10);
    write_file(tsb, bytes);
    const ProcessResult doc = run_tsbinfo({"--json", tsb});
    EXPECT_EQ(doc.exit_status, 1);
    const json report = json::parse(doc.out);
    // Without --check the document still carries the verdict and findings.
    EXPECT_FALSE(report["sound"].get<bool>());
    ASSERT_FALSE(report["problems"].empty());
    for (const json& problem : report["problems"]) {
        EXPECT_TRUE(problem["offset"].is_number_unsigned());
        EXPECT_FALSE(problem["message"].get<std::string>().empty());
    }
}

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int exit_status;
    const char* out;  // start of standard output
    const char* err;  // start of standard error
};

void PrintTo(const CommandLine& line, std::ostream* out) {
    *out << line.name;
}

const CommandLine kCommandLines[] = {
    {"help", {"--help"}, 0, "Usage: tsbinfo [OPTION] FILE\n", ""},
    {"short_help", {"-h"}, 0, "Usage: tsbinfo [OPTION] FILE\n", ""},
    {"version", {"--version"}, 0, "tsbinfo version: v01.01.01\n", ""},
    {"no_file", {}, 2, "", "tsbinfo: no file given\nTry 'tsbinfo --help'.\n"},
    {"two_files", {"a.tsb", "b.tsb"}, 2, "", "tsbinfo: more than one file given\n"},
    {"unknown_long", {"--bogus", "a.tsb"}, 2, "", "tsbinfo: unknown option '--bogus'\n"},
    {"unknown_short", {"-q", "a.tsb"}, 2, "", "tsbinfo: unknown option '-q'\n"},
    {"extract_without_dir",
     {"a.tsb", "--extract"},
     2,
     "",
     "tsbinfo: option '--extract' needs a value\n"},
    {"extract_empty_dir",
     {"--extract", "", "a.tsb"},
     2,
     "",
     "tsbinfo: --extract needs a directory name\n"},
    {"json_and_extract",
     {"--json", "-x", "d", "a.tsb"},
     2,
     "",
     "tsbinfo: --json and --extract cannot be combined\n"},
};

class CommandLineTest : public ::testing::TestWithParam<CommandLine> {};

TEST_P(CommandLineTest, ExitStatusAndMessages) {
    const CommandLine& line = GetParam();
    const ProcessResult result = run_tsbinfo(line.args);
    EXPECT_EQ(result.exit_status, line.exit_status);
    EXPECT_EQ(result.out.rfind(line.out, 0), 0u) << result.out;
    EXPECT_EQ(result.err.rfind(line.err, 0), 0u) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, ::testing::ValuesIn(kCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

// A package file built elsewhere can hold versions that no parameter file or
// command line reproduces; the extraction says so and unpacks the rest.
TEST(ExtractWarningTest, VersionsThatCannotBeWrittenBackAreNamed) {
    struct Image {
        uint32_t target;
        const char* version;  // 16 bytes
        size_t length;
    };
    const Image images[] = {
        {4, " leading\0\0\0\0\0\0\0", 16},  {8, "my_file_name\0\0\0\0", 16},
        {9, "line\rbreak\0\0\0\0\0\0", 16}, {10, "after\0nul\0\0\0\0\0\0\0", 16},
        {11, "plain-16-chars!!", 16},
    };
    Bytes package(kPackageMaxSize, 0);
    uint32_t position = kPackageHeaderSize + kPackageInfoSize;
    for (const Image& image : images) {
        uint8_t version[kVersionFieldSize];
        std::memcpy(version, image.version, kVersionFieldSize);
        const Bytes data = pattern_bytes(40, image.target);
        store_image_block(package.data() + position, image.target, 0x1000 * image.target, version,
                          data.data(), static_cast<uint32_t>(data.size()));
        position += static_cast<uint32_t>(image_block_length(data.size()));
    }
    store_package_end(package.data() + position);
    const uint32_t length = position + kPackageEndSize;
    store_package_header(package.data(), {length - 64, 1, 1, 1});
    PackageInfo info{5, {}};
    std::memcpy(info.packet_version, "PV\0X", 4);
    store_package_info(package.data() + kPackageHeaderSize, info);
    package.resize(length);

    TempDir dir;
    write_file(dir.path("in.lvq"), package);
    write_text(dir.path("network_info.txt"), network_info_text("RGB"));
    const ProcessResult converted = run_process(
        OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "odd.tsb", "in.lvq"}, dir.root);
    ASSERT_EQ(converted.exit_status, 0) << converted.err;

    const ProcessResult result = run_tsbinfo({"-x", "out", "odd.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string& err = result.err;
    EXPECT_NE(err.find("target 4: its version string cannot be written into the parameter file so "
                       "that it reads back the same: it begins with a blank"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("target 8: its version string cannot be written into the parameter file so "
                       "that it reads back the same: it contains \"file_name\""),
              std::string::npos);
    EXPECT_NE(err.find("target 9: its version string cannot be written into the parameter file so "
                       "that it reads back the same: it holds a line break"),
              std::string::npos);
    EXPECT_NE(err.find("target 10: its version string cannot be written into the parameter file "
                       "so that it reads back the same: it holds bytes after a NUL byte"),
              std::string::npos);
    EXPECT_EQ(err.find("target 11:"), std::string::npos);
    EXPECT_NE(err.find("the packet version cannot be given on the command line"),
              std::string::npos);
    EXPECT_NE(err.find("breaks rules that the packager keeps"), std::string::npos);

    // The rest is extracted, and the parameter file reads as intended.
    EXPECT_TRUE(read_file(dir.path("out/target_11.bin")) == pattern_bytes(40, 11));
    EXPECT_TRUE(read_file(dir.path("out/packages.lvq")) == package);
    const std::string params(
        reinterpret_cast<const char*>(read_file(dir.path("out/params.txt")).data()),
        read_file(dir.path("out/params.txt")).size());
    EXPECT_NE(params.find("version_str: leading\n"), std::string::npos) << params;
    EXPECT_EQ(params.find("my_file_name"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: line\n"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: after\n"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: plain-16-chars!!\n"), std::string::npos) << params;
    EXPECT_NE(result.out.find("Vendrak -r network_info.txt -v PV -o rebuilt params.txt"),
              std::string::npos)
        << result.out;

    // Vendrak reads the parameter file without complaint.
    const ProcessResult rebuilt = run_shell(line_after(result.out, "rebuild with:"), dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.out << rebuilt.err;
}

TEST(ExtractWarningTest, DamagedBlocksAreNotExtracted) {
    TempDir dir;
    const std::string tsb =
        build_set(dir, {"damaged", {{4, pattern_bytes(640, 53), 0, "X"}}, "RGB", ""});
    ASSERT_FALSE(tsb.empty());
    Bytes bytes = read_file(tsb);
    bytes[64 + 9] ^= 0x01;  // image_size of the only image
    write_file(tsb, bytes);
    const ProcessResult result = run_tsbinfo({"--extract", "out", "set.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("offset 72 (0x48): image_size"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("are damaged, so nothing is extracted"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.path("out")));
}

}  // namespace

namespace {

// Without its trailer a file still gives up its images, but not a rebuild
// command, and the missing trailer makes the exit status 1.
TEST(ExtractWarningTest, FileWithoutTrailerGivesItsImages) {
    TempDir dir;
    const Bytes image = pattern_bytes(500, 54);
    const std::string tsb = build_set(dir, {"cut", {{4, image, 0, "X"}}, "RGB", ""});
    ASSERT_FALSE(tsb.empty());
    Bytes bytes = read_file(tsb);
    bytes.resize(trailer_offset_of(bytes));
    write_file(tsb, bytes);
    const ProcessResult result = run_tsbinfo({"--extract", "out", "set.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(read_file(dir.path("out/target_4.bin")) == image);
    EXPECT_TRUE(read_file(dir.path("out/packages.lvq")).size() == bytes.size());
    EXPECT_NE(result.err.find("the register trailer is missing"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("without network_info.txt the file cannot be rebuilt"),
              std::string::npos);
    EXPECT_EQ(result.out.find("rebuild with:"), std::string::npos) << result.out;
}

}  // namespace
