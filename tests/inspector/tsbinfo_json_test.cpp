// The JSON document of tsbinfo: text fields that decode to the file's own
// bytes, and every key of the example file as the manual page lists it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "byte_source.h"
#include "json_report.h"
#include "manual_keys.h"
#include "package_format.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_reader.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

using VersionField = uint8_t[kVersionFieldSize];

// A plain package file (.lvq) of one package: a 100-byte firmware image
// (target 4) with the version field given, and the packet version given.
Bytes lvq_with_versions(const VersionField& version, const VersionField& packet_version) {
    Bytes package(1024, 0);
    uint32_t position = kPackageHeaderSize + kPackageInfoSize;
    const Bytes firmware = pattern_bytes(100, 7);
    store_image_block(package.data() + position, 4, 0x100, version, firmware.data(), 100);
    position += static_cast<uint32_t>(image_block_length(100));
    store_package_end(package.data() + position);
    const uint32_t length = position + kPackageEndSize;
    store_package_header(package.data(), {length - 64, 1, 1, 1});
    PackageInfo info{1, {}};
    std::memcpy(info.packet_version, packet_version, kVersionFieldSize);
    store_package_info(package.data() + kPackageHeaderSize, info);
    package.resize(length);
    return package;
}

// The JSON document of bytes, made in-process and written out as tsbinfo
// prints it, then read back.
json document_of(const Bytes& bytes) {
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    TsbModel model;
    read_tsb(source, model);
    CheckResult check;
    check_tsb(source, model, check);
    TsbDigests digests;
    const InspectOutcome digested = digest_tsb(source, model, digests);
    EXPECT_TRUE(digested.ok()) << digested.message;
    return json::parse(json_text(json_report("in.lvq", model, check, digests)));
}

std::string hex_of(const uint8_t* bytes, size_t length) {
    std::string hex;
    char digits[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        hex += digits;
    }
    return hex;
}

// Every byte value in a version field: the text holds it as it is when it is
// valid UTF-8 on its own (0x00 to 0x7F, escaped by JSON where JSON needs it),
// U+FFFD otherwise; the hexadecimal holds the whole field.
TEST(JsonTextTest, EveryByteOfAVersionFieldRoundTrips) {
    for (int value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const uint8_t byte = static_cast<uint8_t>(value);
        const VersionField version = {'a', byte, 'z'};
        const VersionField packet = {byte};
        const json doc = document_of(lvq_with_versions(version, packet));
        const json& image = doc["packages"][0]["images"][0];
        const std::string shown = byte < 0x80 ? std::string(1, static_cast<char>(byte)) : "\uFFFD";
        EXPECT_EQ(image["version"], "a" + shown + "z");
        EXPECT_EQ(image["version_hex"], hex_of(version, kVersionFieldSize));
        // A packet version of that byte alone: a NUL byte alone is no text.
        EXPECT_EQ(doc["package_info"]["packet_version"], byte == 0 ? "" : shown);
        EXPECT_EQ(doc["package_info"]["packet_version_hex"], hex_of(packet, kVersionFieldSize));
    }
}

// The real program on a file whose versions hold valid multi-byte UTF-8, and
// JSON's own special characters with bytes that are not UTF-8.
TEST(JsonTextTest, Utf8VersionsComeThroughAsText) {
    TempDir dir;
    const char utf8[] =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC\xF0\x9D\x84\x9E";  // 15 bytes
    const char mixed[] = "a\"b\\c\xC3\xA9\xFF";
    VersionField version = {};
    VersionField packet = {};
    std::memcpy(version, utf8, std::strlen(utf8));
    std::memcpy(packet, mixed, std::strlen(mixed));
    write_file(dir.path("in.lvq"), lvq_with_versions(version, packet));
    const ProcessResult result = run_tsbinfo({"--json", "in.lvq"}, dir.root);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    // Valid UTF-8 is written as it is, not as escapes.
    EXPECT_NE(result.out.find(std::string("\"version\": \"") + utf8 + "\""), std::string::npos)
        << result.out;
    const json doc = json::parse(result.out);
    EXPECT_EQ(doc["packages"][0]["images"][0]["version"], utf8);
    EXPECT_EQ(doc["packages"][0]["images"][0]["version_hex"], "4772c3bcc39f6520e282acf09d849e00");
    EXPECT_EQ(doc["package_info"]["packet_version"], "a\"b\\c\xC3\xA9\uFFFD");
    EXPECT_EQ(doc["package_info"]["packet_version_hex"], "6122625c63c3a9ff0000000000000000");
    EXPECT_EQ(doc["file"], "in.lvq");
    EXPECT_EQ(doc["file_hex"], "696e2e6c7671");
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_EQ(doc["tsbinfo_version"], "v01.01.01");
}

// The ids the manual's PROBLEM IDS section lists.
std::set<std::string> manual_problem_ids() {
    std::ifstream page(MANUAL_DIR "/tsbinfo.1");
    std::set<std::string> ids;
    bool in_section = false;
    std::string previous;
    for (std::string line; std::getline(page, line); previous = line) {
        if (line.rfind(".SH ", 0) == 0) {
            in_section = line == ".SH PROBLEM IDS";
        }
        if (in_section && previous == ".TP" && line.rfind(".B ", 0) == 0) {
            ids.insert(line.substr(3));
        }
    }
    return ids;
}

// The example file's JSON, and that of two variants that fill what a sound
// file leaves empty or null (a set without weights: a warning; the example
// cut inside its second package: problems, no trailer), hold exactly the keys
// the manual lists, each with the type it gives, null only where it says so.
TEST(JsonKeysTest, ExampleDocumentsHoldTheManualsKeys) {
    const std::map<std::string, std::string> manual = manual_keys("JSON DOCUMENT");
    ASSERT_GT(manual.size(), 90u);

    TempDir example;
    const Bytes params = read_file(EXAMPLES_DIR "/params.txt");
    const std::string params_text(params.begin(), params.end());
    const std::string tsb = build_example(example, params_text);
    ASSERT_FALSE(tsb.empty());
    // The README's example file.
    EXPECT_EQ(json::parse(run_tsbinfo({"--json", tsb}).out)["sha256"],
              "a87f369d4c9ab70b0be0631b46766327e385e49e0641ae458dab6a346de15b27");

    TempDir no_weights;
    const std::string firmware_only =
        build_example(no_weights, params_text.substr(0, params_text.rfind("[IMAGE_FILE]")));
    Bytes cut = read_file(tsb);
    cut.resize(kPackageMaxSize + 1000);
    write_file(example.path("cut.tsb"), cut);

    const std::set<std::string> ids = manual_problem_ids();
    ASSERT_GT(ids.size(), 50u);
    std::map<std::string, std::set<std::string>> found;
    for (const std::string& path : {tsb, firmware_only, example.path("cut.tsb")}) {
        SCOPED_TRACE(path);
        const ProcessResult result = run_tsbinfo({"--json", path});
        ASSERT_NE(result.exit_status, 2) << result.err;
        const json doc = json::parse(result.out);
        collect_keys(doc, "", found);
        // Each problem and warning carries an id the manual lists.
        for (const char* list : {"problems", "warnings"}) {
            for (const json& problem : doc[list]) {
                EXPECT_EQ(ids.count(problem["id"].get<std::string>()), 1u) << problem;
            }
        }
    }
    EXPECT_EQ(json::parse(run_tsbinfo({"--json", firmware_only}).out)["warnings"][0]["id"],
              "weights.target_id_16");
    EXPECT_FALSE(found["warnings[].message"].empty());
    EXPECT_FALSE(found["problems[].message"].empty());

    expect_manual_keys(found, manual);
}

}  // namespace
