// tsbinfo --sbom FILE, run as a process on files built by the real Vendrak:
// each bill of materials is accepted by the CycloneDX project's own
// JavaScript validator (CycloneDX 1.5, strict schema), names every file that
// --extract writes with that file's SHA-256, and is the same bytes on every
// run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "manual_keys.h"
#include "sha256.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

std::string digest(const Bytes& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

std::string example_params() {
    const Bytes params = read_file(EXAMPLES_DIR "/params.txt");
    return std::string(params.begin(), params.end());
}

// Runs the CycloneDX validator on the files; its output names each.
ProcessResult validate(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"env", "node", CYCLONEDX_VALIDATE_SCRIPT,
                                     CYCLONEDX_VALIDATOR_DIR};
    args.insert(args.end(), files.begin(), files.end());
    return run_process("/usr/bin/env", args);
}

// The file that --extract writes for a component, by its bom-ref.
std::string extracted_name(const std::string& ref) {
    if (ref.rfind("image-", 0) == 0) {
        return "target_" + ref.substr(6) + ".bin";
    }
    return ref == "weights" ? "weights.bin" : ref;
}

std::string property(const json& component, const std::string& name) {
    for (const json& entry : component.value("properties", json::array())) {
        if (entry["name"] == name) {
            return entry["value"];
        }
    }
    return "";
}

struct SbomCase {
    std::string name;
    std::string file;
    // The components' bom-refs with their type and version, in order.
    std::vector<std::vector<std::string>> components;
    std::string packet_version;
};

// Checks the document of a sound file against the file and what --extract
// writes from it, and returns the path it was saved to for the validator.
std::string check_sound_document(const SbomCase& c, const TempDir& dir) {
    SCOPED_TRACE(c.name);
    const ProcessResult first = run_tsbinfo({"--sbom", c.file});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Nothing depends on the time or the run: the same bytes again.
    EXPECT_EQ(run_tsbinfo({"--sbom", c.file}).out, first.out);
    const json doc = json::parse(first.out);

    const std::string file_digest = digest(read_file(c.file));
    const json& file = doc["metadata"]["component"];
    EXPECT_EQ(file["type"], "firmware");
    EXPECT_EQ(file["name"], std::filesystem::path(c.file).filename().string());
    EXPECT_EQ(file["version"], c.packet_version);
    EXPECT_EQ(file["hashes"],
              json::parse(R"([{"alg": "SHA-256", "content": ")" + file_digest + R"("}])"));
    // The serial number is the file's digest, as a version 5 UUID.
    const std::string serial = doc["serialNumber"];
    EXPECT_EQ(serial.substr(0, 9 + 8), "urn:uuid:" + file_digest.substr(0, 8)) << serial;
    EXPECT_EQ(serial.substr(9 + 14, 1), "5") << serial;

    // Every component's digest is that of the file --extract writes for it,
    // and every image and member that --extract writes has its component.
    const std::string unpacked = dir.path(c.name + "_unpacked");
    const ProcessResult extracted = run_tsbinfo({"--extract", unpacked, c.file});
    EXPECT_EQ(extracted.exit_status, 0) << extracted.err;
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(unpacked)) {
        const std::string name = entry.path().filename().string();
        if (name != "packages.lvq" && name != "params.txt") {
            files.insert(name);
        }
    }
    std::set<std::string> named;
    std::vector<std::vector<std::string>> components;
    json refs = json::array();
    for (const json& component : doc["components"]) {
        const std::string ref = component["bom-ref"];
        const std::string name = extracted_name(ref);
        named.insert(name);
        components.push_back({ref, component["type"], component.value("version", "-")});
        refs.push_back(ref);
        if (component.value("hashes", json::array()).size() != 1) {
            ADD_FAILURE() << "no digest: " << component;
            continue;
        }
        EXPECT_EQ(component["hashes"][0]["content"], digest(read_file(unpacked + "/" + name)))
            << ref;
    }
    EXPECT_EQ(named, files);
    EXPECT_EQ(components, c.components);
    // The file depends on each part; the parts on nothing.
    EXPECT_EQ(doc["dependencies"].size(), refs.size() + 1);
    EXPECT_EQ(doc["dependencies"][0], json({{"ref", "file"}, {"dependsOn", refs}}));
    const std::string saved = dir.path(c.name + ".cdx.json");
    write_text(saved, first.out);
    return saved;
}

TEST(SbomTest, DocumentsAreValidAndNameWhatExtractWrites) {
    TempDir dir;
    TempDir example;
    const std::string tsb = build_example(example, example_params());
    const std::vector<std::string> trailer_parts[] = {{"vsr820_regs", "data", "-"},
                                                      {"network_info.txt", "data", "-"}};
    std::vector<SbomCase> cases;
    cases.push_back({"example",
                     tsb,
                     {{"image-0x04", "firmware", "MAIN-1.0.3"},
                      {"image-0x08", "firmware", "DSP-2.1"},
                      {"weights", "machine-learning-model", "NET-2026.12"},
                      trailer_parts[0],
                      trailer_parts[1]},
                     "EXAMPLE-1"});

    // The package set that --extract takes out of the example, as an .lvq.
    ASSERT_EQ(run_tsbinfo({"--extract", example.path("unpacked"), tsb}).exit_status, 0);
    cases.push_back({"lvq",
                     example.path("unpacked/packages.lvq"),
                     {cases[0].components[0], cases[0].components[1], cases[0].components[2]},
                     "EXAMPLE-1"});

    TempDir seven;
    const std::string seven_tsb =
        build_set(seven, {"seven",
                          {{16, pattern_bytes(6815744, 4), 0x80000000, "NET-7"},
                           {4, pattern_bytes(1000, 5), 0x1000, "MAIN"},
                           {12, pattern_bytes(96, 6), 0x2000, ""}},
                          "BGR",
                          "SEVEN"});
    ASSERT_FALSE(seven_tsb.empty());
    ASSERT_NE(run_tsbinfo({seven_tsb}).out.find("7 packages"), std::string::npos);
    cases.push_back({"seven_packages",
                     seven_tsb,
                     {{"image-0x04", "firmware", "MAIN"},
                      {"image-0x0C", "firmware", ""},
                      {"weights", "machine-learning-model", "NET-7"},
                      trailer_parts[0],
                      trailer_parts[1]},
                     "SEVEN"});

    TempDir weights;
    const std::string weights_tsb = build_set(
        weights, {"weights", {{16, pattern_bytes(5000, 3), 0x80000000, "NET-1"}}, "Y", ""});
    ASSERT_FALSE(weights_tsb.empty());
    cases.push_back(
        {"weights_only",
         weights_tsb,
         {{"weights", "machine-learning-model", "NET-1"}, trailer_parts[0], trailer_parts[1]},
         ""});

    std::vector<std::string> documents;
    for (const SbomCase& c : cases) {
        documents.push_back(check_sound_document(c, dir));
    }
    const ProcessResult validated = validate(documents);
    EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
    for (const std::string& document : documents) {
        EXPECT_NE(validated.out.find(document + ": valid\n"), std::string::npos) << validated.out;
    }
}

// A damaged file gives what can be read, the reader's findings and exit 1:
// the example cut inside its second package keeps its firmware images; the
// weights, whose second chunk is lost, have no digest. Text that is not
// UTF-8 (a file name, a version) keeps its bytes in a property. Both are
// still valid documents.
TEST(SbomTest, DamagedFileAndTextThatIsNotUtf8) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params());
    Bytes cut = read_file(tsb);
    cut.resize(1100000);
    write_file(dir.path("cut.tsb"), cut);
    const ProcessResult damaged = run_tsbinfo({"--sbom", "cut.tsb"}, dir.root);
    EXPECT_EQ(damaged.exit_status, 1);
    EXPECT_EQ(damaged.err, run_tsbinfo({"cut.tsb"}, dir.root).err);
    EXPECT_NE(damaged.err.find("tsbinfo: cut.tsb: offset 1048576 (0x100000): package 2"),
              std::string::npos)
        << damaged.err;
    const json cut_doc = json::parse(damaged.out);
    ASSERT_EQ(cut_doc["components"].size(), 3u) << cut_doc;
    EXPECT_EQ(
        cut_doc["components"][0]["hashes"][0]["content"],
        json::parse(run_tsbinfo({"--sbom", tsb}).out)["components"][0]["hashes"][0]["content"]);
    EXPECT_EQ(cut_doc["components"][2]["bom-ref"], "weights");
    EXPECT_FALSE(cut_doc["components"][2].contains("hashes"));
    write_text(dir.path("cut.cdx.json"), damaged.out);

    TempDir odd;
    const std::string odd_tsb = build_set(
        odd, {"odd",
              {{4, pattern_bytes(64, 1), 0x100, "v\xFF"}, {16, pattern_bytes(64, 2), 0, "W"}},
              "RGB",
              ""});
    ASSERT_FALSE(odd_tsb.empty());
    const std::string odd_name = odd.path("set\xFF.tsb");
    std::filesystem::rename(odd_tsb, odd_name);
    const ProcessResult odd_run = run_tsbinfo({"--sbom", odd_name});
    EXPECT_EQ(odd_run.exit_status, 0) << odd_run.err;
    const json odd_doc = json::parse(odd_run.out);
    const json& file = odd_doc["metadata"]["component"];
    EXPECT_EQ(file["name"], "set\xEF\xBF\xBD.tsb");
    EXPECT_EQ(property(file, "tsbinfo:name_hex"), "736574ff2e747362");
    const json& image = odd_doc["components"][0];
    EXPECT_EQ(image["version"], "v\xEF\xBF\xBD");
    EXPECT_EQ(property(image, "tsbinfo:version_hex"), "76ff" + std::string(28, '0'));
    // Valid text has no such property.
    EXPECT_EQ(property(odd_doc["components"][1], "tsbinfo:version_hex"), "");
    write_text(dir.path("odd.cdx.json"), odd_run.out);

    const ProcessResult validated = validate({dir.path("cut.cdx.json"), dir.path("odd.cdx.json")});
    EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
}

// The documents of the example, of a file with text that is not UTF-8 and of
// a damaged one hold exactly the keys the manual's SBOM DOCUMENT section
// lists, each of the type it gives.
TEST(SbomTest, DocumentsHoldTheManualsKeys) {
    const std::map<std::string, std::string> manual = manual_keys("SBOM DOCUMENT");
    ASSERT_GT(manual.size(), 20u);
    TempDir dir;
    const std::string tsb = build_example(dir, example_params());
    Bytes cut = read_file(tsb);
    cut.resize(1100000);
    write_file(dir.path("cut.tsb"), cut);
    TempDir odd;
    ASSERT_FALSE(
        build_set(odd, {"odd", {{4, pattern_bytes(64, 1), 0x100, "v\xFF"}}, "RGB", "P\xFF"})
            .empty());
    std::map<std::string, std::set<std::string>> found;
    for (const std::string& path : {tsb, dir.path("cut.tsb"), odd.path("set.tsb")}) {
        const ProcessResult result = run_tsbinfo({"--sbom", path});
        ASSERT_NE(result.exit_status, 2) << result.err;
        collect_keys(json::parse(result.out), "", found);
    }
    expect_manual_keys(found, manual);
}

TEST(SbomTest, CommandLinesItRefuses) {
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"--sbom"}, "--sbom takes one FILE"},
        {{"--sbom", "a.tsb", "b.tsb"}, "--sbom takes one FILE"},
        {{"--sbom", "--check", "a.tsb"}, "--sbom cannot be combined with --check"},
        {{"--sbom", "--extract", "dir", "a.tsb"}, "--sbom cannot be combined with --extract"},
        {{"--sbom", "--diff", "a.tsb", "b.tsb"}, "--sbom cannot be combined with --diff"},
        {{"--sbom", "--verify", "a.tsb", "--", "Vendrak"},
         "--verify cannot be combined with --sbom"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = run_tsbinfo(row.args);
        EXPECT_EQ(result.exit_status, 2) << row.message;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tsbinfo: " + row.message + "\nTry 'tsbinfo --help'.\n");
    }
}

}  // namespace
