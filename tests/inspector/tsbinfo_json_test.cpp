// The JSON document of tsbinfo: text fields that decode to the file's own
// bytes, and every key of the example file as the manual page lists it.
#include <gtest/gtest.h>

#include <cstdio>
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
    EXPECT_TRUE(read_tsb(source, model).ok());
    CheckResult check;
    EXPECT_TRUE(check_tsb(source, model, check).ok());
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

// The types a key's description begins with: "number, string or null"
// gives number, string and null.
std::set<std::string> listed_types(const std::string& described) {
    std::set<std::string> types;
    std::string rest = described;
    for (const std::string separator : {", ", " or "}) {
        for (size_t at; (at = rest.find(separator)) != std::string::npos;) {
            rest.replace(at, separator.size(), " ");
        }
    }
    std::istringstream words(rest);
    for (std::string word; words >> word;) {
        types.insert(word);
    }
    return types;
}

// The keys found in documents are those the manual's section lists, each
// with a type it gives, and every key it lists is found.
void expect_manual_lists(const std::string& section,
                         const std::map<std::string, std::set<std::string>>& found) {
    SCOPED_TRACE(section);
    const std::map<std::string, std::string> manual = manual_keys(section);
    ASSERT_GT(manual.size(), 20u);
    for (const auto& [path, types] : found) {
        SCOPED_TRACE(path);
        const auto listed = manual.find(path);
        ASSERT_NE(listed, manual.end()) << "not in the manual";
        const std::set<std::string> allowed = listed_types(listed->second);
        for (const std::string& type : types) {
            EXPECT_EQ(allowed.count(type), 1u) << type << " is not " << listed->second;
        }
    }
    for (const auto& [path, type] : manual) {
        EXPECT_EQ(found.count(path), 1u) << path << " is in the manual but in no document";
    }
}

json document_of(const ProcessResult& result) {
    EXPECT_NE(result.exit_status, 2) << result.err;
    return json::parse(result.out);
}

// The documents of --diff and --verify, over files that fill every key (a
// damaged side, differences of images, registers and network_info.txt keys,
// a failed command), hold exactly the keys the manual's DIFF DOCUMENT and
// VERIFY DOCUMENT sections list.
TEST(JsonKeysTest, DiffAndVerifyDocumentsHoldTheManualsKeys) {
    TempDir dir;
    const SetRecipe recipe{
        "keys",
        {{4, pattern_bytes(3000, 81), 0x100, "V1"}, {0x10, pattern_bytes(5000, 82), 0x1000, "NET"}},
        "RGB",
        "PKT"};
    ASSERT_FALSE(build_set(dir, recipe).empty());
    const std::vector<std::string> command = {"Vendrak", "-r",  "network_info.txt", "-v", "PKT",
                                              "-o",      "set", "params.txt"};
    // A byte after the trailer: damaged, and the rest compared.
    Bytes damaged = read_file(dir.path("set.tsb"));
    damaged.push_back(0);
    write_file(dir.path("damaged.tsb"), damaged);
    // Other inputs: an image byte, the input format (a key and registers).
    Bytes image = read_file(dir.path("image0.bin"));
    image[7] ^= 1;
    write_file(dir.path("image0.bin"), image);
    write_text(dir.path("network_info.txt"), network_info_text("Y"));
    std::vector<std::string> other = command;
    other[6] = "other";
    ASSERT_EQ(run_process(VENDRAK_BIN, other, dir.root).exit_status, 0);
    ASSERT_EQ(run_tsbinfo({"-x", "out", "other.tsb"}, dir.root).exit_status, 0);
    Bytes lvq = read_file(dir.path("out/packages.lvq"));
    lvq.back() ^= 0xFF;
    write_file(dir.path("bad.lvq"), lvq);

    std::map<std::string, std::set<std::string>> found;
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"damaged.tsb", "other.tsb"}, {"other.tsb", "damaged.tsb"}, {"set.tsb", "set.tsb"}}) {
        collect_keys(document_of(run_tsbinfo({"--json", "--diff", a, b}, dir.root)), "", found);
    }
    EXPECT_EQ(found["differences[].key_hex"], std::set<std::string>{"string"});
    expect_manual_lists("DIFF DOCUMENT", found);

    found.clear();
    std::vector<std::vector<std::string>> verifications = {
        {"damaged.tsb", "--"}, {"other.tsb", "--"}, {"set.tsb", "--"}};
    for (auto& words : verifications) {
        words.insert(words.end(), command.begin(), command.end());
    }
    verifications.push_back(
        {"other.tsb", "--", "Vendrak", "-r", "missing.txt", "-o", "x", "params.txt"});
    verifications.push_back({"other.tsb", "--", "Ostrel", "-r", "network_info.txt", "bad.lvq"});
    for (std::vector<std::string> words : verifications) {
        words.insert(words.begin(), {"--json", "--verify"});
        collect_keys(json::parse(run_tsbinfo(words, dir.root).out), "", found);
    }
    EXPECT_EQ(found["damaged.b.id"], std::set<std::string>{"string"});
    EXPECT_EQ(found["command.verdict"], (std::set<std::string>{"null", "string"}));
    expect_manual_lists("VERIFY DOCUMENT", found);
}

std::string from_hex(const json& hex) {
    const std::string digits = hex.get<std::string>();
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// A file name and a command word that are not UTF-8 come back byte for byte
// from the _hex keys of --diff and --verify, where their text shows U+FFFD
// for each invalid byte: "V\xFF" and "V\xFE" are both "V\uFFFD" as text.
TEST(JsonRoundTripTest, NonUtf8FileNamesAndCommandWordsComeBackExactly) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, {"bytes",
                                 {{4, pattern_bytes(300, 83), 0x100, "V1"},
                                  {0x10, pattern_bytes(500, 84), 0x1000, "NET"}},
                                 "RGB",
                                 "V\xFF"})
                     .empty());
    const std::string name = "n\xFF.tsb";
    ASSERT_EQ(std::rename(dir.path("set.tsb").c_str(), dir.path(name).c_str()), 0);
    const auto command = [](const char* version, const char* output) {
        return std::vector<std::string>{"Vendrak", "-r",   "network_info.txt", "-v", version,
                                        "-o",      output, "params.txt"};
    };
    ASSERT_EQ(run_process(VENDRAK_BIN, command("V\xFE", "other"), dir.root).exit_status, 0);
    const std::string replaced = "V\xEF\xBF\xBD";  // V and U+FFFD

    const ProcessResult diff = run_tsbinfo({"--json", "--diff", name, "other.tsb"}, dir.root);
    ASSERT_EQ(diff.exit_status, 1) << diff.err;
    const json compared = json::parse(diff.out);
    EXPECT_EQ(compared["a"], "n\xEF\xBF\xBD.tsb");
    EXPECT_EQ(from_hex(compared["a_hex"]), name);
    EXPECT_EQ(from_hex(compared["b_hex"]), "other.tsb");
    ASSERT_EQ(compared["differences"].size(), 1u);
    const json& version = compared["differences"][0];
    EXPECT_EQ(version["what"], "packet_version");
    EXPECT_EQ(version["a"], replaced);
    EXPECT_EQ(version["b"], replaced);
    EXPECT_EQ(from_hex(version["a_hex"]), "V\xFF");
    EXPECT_EQ(from_hex(version["b_hex"]), "V\xFE");
    // The text line escapes the bytes, as it did.
    EXPECT_EQ(run_tsbinfo({"--diff", name, "other.tsb"}, dir.root).out,
              "packet version: \"V\\xFF\" -> \"V\\xFE\"\n");

    for (const char* word : {"V\xFF", "V\xFE"}) {
        std::vector<std::string> args = {"--json", "--verify", name, "--"};
        const std::vector<std::string> words = command(word, "set");
        args.insert(args.end(), words.begin(), words.end());
        const ProcessResult verified = run_tsbinfo(args, dir.root);
        const bool same = std::string(word) == "V\xFF";
        EXPECT_EQ(verified.exit_status, same ? 0 : 1) << verified.err;
        const json answer = json::parse(verified.out);
        EXPECT_EQ(answer["made_by_command"], same);
        EXPECT_EQ(from_hex(answer["file_hex"]), name);
        EXPECT_EQ(answer["command"]["words"][4], replaced);
        ASSERT_EQ(answer["command"]["words_hex"].size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(from_hex(answer["command"]["words_hex"][i]), words[i]);
        }
        EXPECT_EQ(from_hex(answer["command"]["stderr_hex"]),
                  answer["command"]["stderr"].get<std::string>());
    }
}

}  // namespace
