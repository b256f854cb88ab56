// tsbinfo --sbom FILE, run as a process on files built by the real Vendrak:
// each bill of materials is accepted by the CycloneDX project's own
// JavaScript validator (CycloneDX 1.5, strict schema), names every file that
// --extract writes with that file's SHA-256, and is a function of the file's
// bytes, its name, the options that give what the file does not hold and
// SOURCE_DATE_EPOCH: the same bytes on every run, another serial number for
// every other document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "manual_keys.h"
#include "sha256.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

// The documents here are made without SOURCE_DATE_EPOCH unless a test gives
// it: a build environment that sets it must not change them.
const bool kNoBuildTime = (unsetenv("SOURCE_DATE_EPOCH"), true);

std::string digest(const Bytes& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

std::string example_params_file() {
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

// The serial number a document must have: the SHA-256 of the document
// without it in compact form (keys sorted, no white space), its first 128
// bits as a
// version 5 UUID with the RFC 4122 variant.
std::string expected_serial(json document) {
    document.erase("serialNumber");
    const std::string text = document.dump();
    std::string hex = sha256_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    hex[12] = '5';
    hex[16] = "89ab89ab89ab89ab"[std::stoi(hex.substr(16, 1), nullptr, 16)];
    return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// Runs tsbinfo with SOURCE_DATE_EPOCH set to epoch in cwd.
ProcessResult run_tsbinfo_at(const std::string& epoch, const std::vector<std::string>& args,
                             const std::string& cwd = "") {
    std::vector<std::string> words = {"tsbinfo"};
    words.insert(words.end(), args.begin(), args.end());
    return run_process_env(TSBINFO_BIN, words, cwd, {"SOURCE_DATE_EPOCH=" + epoch});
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
    EXPECT_EQ(doc["serialNumber"], expected_serial(doc));
    // Nothing the file does not hold, and no time.
    for (const char* key : {"timestamp", "supplier", "manufacture"}) {
        EXPECT_FALSE(doc["metadata"].contains(key)) << key;
    }
    EXPECT_FALSE(file.contains("licenses"));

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
    json leaves = json::array();
    for (const json& component : doc["components"]) {
        const std::string ref = component["bom-ref"];
        const std::string name = extracted_name(ref);
        named.insert(name);
        components.push_back({ref, component["type"], component.value("version", "-")});
        refs.push_back(ref);
        leaves.push_back({{"ref", ref}, {"dependsOn", json::array()}});
        if (component.value("hashes", json::array()).size() != 1) {
            ADD_FAILURE() << "no digest: " << component;
            continue;
        }
        EXPECT_EQ(component["hashes"][0]["content"], digest(read_file(unpacked + "/" + name)))
            << ref;
    }
    EXPECT_EQ(named, files);
    EXPECT_EQ(components, c.components);
    // The file depends on each part; the parts on nothing, which they say.
    leaves.insert(leaves.begin(), json::object({{"ref", "file"}, {"dependsOn", refs}}));
    EXPECT_EQ(doc["dependencies"], leaves);
    // Read whole: the file and every part are complete.
    refs.insert(refs.begin(), "file");
    EXPECT_EQ(doc["compositions"], json::array({{{"aggregate", "complete"},
                                                 {"assemblies", refs},
                                                 {"dependencies", json::array({"file"})}}}));
    // The weights' model card holds the network's tensors as the report
    // words them; without a network_info.txt there is none.
    const std::string report = run_tsbinfo({c.file}).out;
    for (const json& component : doc["components"]) {
        if (component["bom-ref"] != "weights") {
            continue;
        }
        const bool described = report.find("\n  input: ") != std::string::npos;
        EXPECT_EQ(component.contains("modelCard"), described) << report;
        if (!described || !component.contains("modelCard")) {
            continue;
        }
        const json& parameters = component["modelCard"]["modelParameters"];
        EXPECT_EQ(parameters["inputs"].size(), 1u);
        std::string lines;
        for (const char* side : {"inputs", "outputs"}) {
            for (const json& tensor : parameters[side]) {
                lines += "  " + tensor["format"].get<std::string>() + "\n";
            }
        }
        EXPECT_NE(report.find(lines), std::string::npos) << lines << report;
    }
    const std::string saved = dir.path(c.name + ".cdx.json");
    write_text(saved, first.out);
    return saved;
}

TEST(SbomTest, DocumentsAreValidAndNameWhatExtractWrites) {
    TempDir dir;
    TempDir example;
    const std::string tsb = build_example(example, example_params_file());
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
// weights, whose second chunk is lost, have no digest, and the document's
// compositions say it is incomplete. Text that is not
// UTF-8 (a file name, a version) keeps its bytes in a property. Both are
// still valid documents.
TEST(SbomTest, DamagedFileAndTextThatIsNotUtf8) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params_file());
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
    // The document itself says it is partial, and which parts were read
    // whole.
    EXPECT_EQ(cut_doc["compositions"], json::parse(R"([
        {"aggregate": "incomplete", "assemblies": ["file", "weights"], "dependencies": ["file"]},
        {"aggregate": "complete", "assemblies": ["image-0x04", "image-0x08"]}])"));
    EXPECT_EQ(cut_doc["serialNumber"], expected_serial(cut_doc));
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
    const std::string tsb = build_example(dir, example_params_file());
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
    const ProcessResult given = run_tsbinfo_at(
        "1700000000",
        {"--sbom", "--supplier", "S", "--manufacturer", "M", "--license", "MIT", tsb});
    ASSERT_EQ(given.exit_status, 0) << given.err;
    collect_keys(json::parse(given.out), "", found);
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
        {{"--sbom", "-"}, "--sbom - needs --name NAME: standard input has no name"},
        {{"--name", "x.tsb", "a.tsb"}, "--name is only for --sbom"},
        {{"--supplier", "S", "--diff", "a.tsb", "b.tsb"}, "--supplier is only for --sbom"},
        {{"--license", "MIT", "--verify", "a.tsb", "--", "Vendrak"},
         "--license is only for --sbom"},
        {{"--sbom", "--name", "", "a.tsb"}, "--name needs a value"},
        {{"--sbom", "--supplier", "S", "--supplier", "T", "a.tsb"}, "--supplier is given twice"},
        {{"--sbom", "--manufacturer", "M\xFF", "a.tsb"}, "--manufacturer is not UTF-8 text"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = run_tsbinfo(row.args);
        EXPECT_EQ(result.exit_status, 2) << row.message;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tsbinfo: " + row.message + "\nTry 'tsbinfo --help'.\n");
    }
}

// The document is one of the file's bytes and its name: the same bytes under
// another name give another document with another serial number; --name
// gives the first document again, from another path or from standard input
// (release-gate.md's step 3 for a file stored under another name).
TEST(SbomTest, SameBytesUnderTwoNamesAndFromStandardInput) {
    TempDir dir;
    build_example(dir, example_params_file());
    std::filesystem::create_directory(dir.path("store"));
    std::filesystem::copy_file(dir.path("network.tsb"), dir.path("store/release-1.tsb"));
    const ProcessResult original = run_tsbinfo({"--sbom", "network.tsb"}, dir.root);
    const ProcessResult renamed = run_tsbinfo({"--sbom", "store/release-1.tsb"}, dir.root);
    ASSERT_EQ(original.exit_status, 0) << original.err;
    ASSERT_EQ(renamed.exit_status, 0) << renamed.err;
    const json a = json::parse(original.out);
    const json b = json::parse(renamed.out);
    EXPECT_EQ(a["metadata"]["component"]["name"], "network.tsb");
    EXPECT_EQ(b["metadata"]["component"]["name"], "release-1.tsb");
    EXPECT_NE(a["serialNumber"], b["serialNumber"]);
    EXPECT_EQ(b["serialNumber"], expected_serial(b));
    EXPECT_EQ(a["version"], 1);

    struct Row {
        std::string name;
        std::string command;
    };
    const Row rows[] = {
        {"--name on another path", "tsbinfo --sbom --name network.tsb store/release-1.tsb"},
        {"standard input", "tsbinfo --sbom --name network.tsb - <store/release-1.tsb"},
        {"the gate's step 3",
         "tsbinfo --sbom network.tsb >network.cdx.json && "
         "tsbinfo --sbom --name network.tsb store/release-1.tsb | cmp - network.cdx.json && "
         "cat network.cdx.json"},
    };
    for (const Row& row : rows) {
        const ProcessResult result = run_shell(row.command, dir.root);
        EXPECT_EQ(result.exit_status, 0) << row.name << ": " << result.err;
        EXPECT_EQ(result.err, "") << row.name;
        EXPECT_EQ(result.out, original.out) << row.name;
    }
    // Standard input without a name is refused before anything is read.
    const ProcessResult unnamed = run_shell("tsbinfo --sbom - <store/release-1.tsb", dir.root);
    EXPECT_EQ(unnamed.exit_status, 2);
    EXPECT_EQ(unnamed.out, "");
    EXPECT_EQ(unnamed.err,
              "tsbinfo: --sbom - needs --name NAME: standard input has no name\n"
              "Try 'tsbinfo --help'.\n");

    write_text(dir.path("renamed.cdx.json"), renamed.out);
    const ProcessResult validated =
        validate({dir.path("network.cdx.json"), dir.path("renamed.cdx.json")});
    EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
}

// What the file does not hold is in the document only when given: the time
// of SOURCE_DATE_EPOCH as metadata.timestamp, the supplier, the manufacturer
// (CycloneDX 1.5 calls it metadata.manufacture) and the licence as an SPDX
// expression on the file. Each document is the same bytes again, has a
// serial number of its own and is valid.
TEST(SbomTest, TimeSupplierManufacturerAndLicenceOnlyWhenGiven) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params_file());
    struct Row {
        std::string epoch;
        std::vector<std::string> options;
        json metadata;  // what the document has beside tools and component
        json licenses;  // metadata.component.licenses, or null
    };
    const std::string expression =
        "(MIT OR GPL-2.0-or-later WITH Classpath-exception-2.0) AND LicenseRef-Acme-1.0";
    const std::vector<Row> rows = {
        {"", {}, json::object(), nullptr},
        {"1700000000", {}, {{"timestamp", "2023-11-14T22:13:20Z"}}, nullptr},
        {"0", {}, {{"timestamp", "1970-01-01T00:00:00Z"}}, nullptr},
        {"253402300799", {}, {{"timestamp", "9999-12-31T23:59:59Z"}}, nullptr},
        {"",
         {"--supplier", "Acme Sensors GmbH"},
         {{"supplier", {{"name", "Acme Sensors GmbH"}}}},
         nullptr},
        {"", {"--manufacturer", "Acme Fab"}, {{"manufacture", {{"name", "Acme Fab"}}}}, nullptr},
        {"", {"--license", "Apache-2.0"}, json::object(), {{{"expression", "Apache-2.0"}}}},
        {"",
         {"--license", "DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2"},
         json::object(),
         {{{"expression", "DocumentRef-spdx-tool-1.2:LicenseRef-MIT-Style-2"}}}},
        {"1700000000",
         {"--supplier", "Acme Sensors GmbH", "--manufacturer", "Acme Fab", "--license", expression,
          "--name", "release-1.tsb"},
         {{"timestamp", "2023-11-14T22:13:20Z"},
          {"supplier", {{"name", "Acme Sensors GmbH"}}},
          {"manufacture", {{"name", "Acme Fab"}}}},
         {{{"expression", expression}}}},
    };
    std::set<std::string> serials;
    std::vector<std::string> documents;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        std::vector<std::string> args = {"--sbom"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(tsb);
        const ProcessResult result = run_tsbinfo_at(row.epoch, args);
        ASSERT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(run_tsbinfo_at(row.epoch, args).out, result.out);
        const json doc = json::parse(result.out);
        json metadata = doc["metadata"];
        const json file = metadata["component"];
        metadata.erase("tools");
        metadata.erase("component");
        EXPECT_EQ(metadata, row.metadata);
        EXPECT_EQ(file.contains("licenses") ? file["licenses"] : json(nullptr), row.licenses);
        EXPECT_EQ(doc["serialNumber"], expected_serial(doc));
        EXPECT_TRUE(serials.insert(doc["serialNumber"]).second) << doc["serialNumber"];
        documents.push_back(dir.path("row" + std::to_string(i) + ".cdx.json"));
        write_text(documents.back(), result.out);
    }
    const ProcessResult validated = validate(documents);
    EXPECT_EQ(validated.exit_status, 0) << validated.out << validated.err;
}

// What a gate gives wrong is refused, exit 2, with nothing on standard output:
// a licence that is not an SPDX expression, a SOURCE_DATE_EPOCH that is not a
// time.
TEST(SbomTest, LicencesAndTimesItRefuses) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params_file());
    for (const std::string licence : {"MIT OR", "Apache 2.0", "(MIT", "MIT)", "mit or apache-2.0",
                                      "MIT WITH", "AND", "MIT,Apache-2.0", "GPL-2.0 WITH (MIT)"}) {
        const ProcessResult result = run_tsbinfo({"--sbom", "--license", licence, tsb});
        EXPECT_EQ(result.exit_status, 2) << licence;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "tsbinfo: --license takes an SPDX license expression (MIT, Apache-2.0 OR MIT, "
                  "LicenseRef-NAME), not '" +
                      licence + "'\nTry 'tsbinfo --help'.\n");
    }
    const std::pair<std::string, std::string> times[] = {
        {"yesterday",
         "SOURCE_DATE_EPOCH is not a number of seconds since 1970 up to the year 9999: "
         "'yesterday'"},
        {"-1", "SOURCE_DATE_EPOCH is not a number of seconds since 1970 up to the year 9999: '-1'"},
        {"253402300800",
         "SOURCE_DATE_EPOCH is not a number of seconds since 1970 up to the year 9999: "
         "'253402300800'"},
    };
    for (const auto& [epoch, message] : times) {
        const ProcessResult result = run_tsbinfo_at(epoch, {"--sbom", tsb});
        EXPECT_EQ(result.exit_status, 2) << epoch;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "tsbinfo: " + message + "\n");
    }
}

}  // namespace
