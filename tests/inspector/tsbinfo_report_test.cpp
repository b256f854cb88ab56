// The text and JSON reports of the real tsbinfo, its command line, and the
// warnings of an extraction whose values cannot be written back exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "byte_order.h"
#include "byte_source.h"
#include "package_format.h"
#include "sha256.h"
#include "tsb_digests.h"
#include "tsb_reader.h"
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

// The set whose reports are checked below: two packages, a firmware image
// with pad bytes and a version holding quotes, a backslash and a control
// character, and the weights split over both packages.
SetRecipe report_set() {
    return {"report",
            {{4, pattern_bytes(100, 50), 0x100, "A \"quoted\" \\\x1b"},
             {16, pattern_bytes(1100000, 51), 0x80000000, "NET"}},
            "Y",
            "REPORT-1"};
}

std::string read_text_file(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The whole text report, byte for byte, against the expected file beside
// this test.
TEST(ReportTest, TextReportIsTheExpectedOne) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, report_set()).empty());
    const ProcessResult text = run_tsbinfo({"set.tsb"}, dir.root);
    EXPECT_EQ(text.exit_status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, read_text_file(EXPECTED_DIR "/report.txt"));
}

TEST(ReportTest, JsonHoldsTheFigures) {
    TempDir dir;
    const std::string tsb = build_set(dir, report_set());
    ASSERT_FALSE(tsb.empty());
    const ProcessResult doc = run_tsbinfo({"--json", "--check", tsb});
    ASSERT_EQ(doc.exit_status, 0) << doc.err;
    const json report = json::parse(doc.out);

    EXPECT_TRUE(report["sound"].get<bool>());
    EXPECT_TRUE(report["problems"].empty());
    EXPECT_TRUE(report["warnings"].empty());
    EXPECT_EQ(report["file_size"].get<uint64_t>(), read_file(tsb).size());
    EXPECT_EQ(report["packages_size"].get<uint64_t>() + report["trailer_size"].get<uint64_t>(),
              report["file_size"].get<uint64_t>());
    EXPECT_EQ(report["packages_size"].get<uint64_t>(), trailer_offset_of(read_file(tsb)));
    ASSERT_EQ(report["packages"].size(), 2u);
    EXPECT_EQ(report["package_info"]["packet_version"], "REPORT-1");
    // The version string as its bytes, and those bytes in hexadecimal.
    EXPECT_EQ(report["packages"][0]["images"][0]["version"], "A \"quoted\" \\\x1b");
    EXPECT_EQ(report["packages"][0]["images"][0]["version_hex"],
              "41202271756f74656422205c1b000000");
    EXPECT_EQ(report["packages"][0]["images"][0]["pad"], 12);
    EXPECT_EQ(report["packages"][0]["images"][1]["weights_chunk"]["number"], 1);
    EXPECT_EQ(report["packages"][1]["images"][0]["weights_chunk"]["number"], 2);
    ASSERT_EQ(report["trailer"]["members"].size(), 2u);
    EXPECT_EQ(report["trailer"]["members"][0]["name"], "vsr820_regs");
    EXPECT_EQ(report["trailer"]["members"][0]["size"], 392);
    EXPECT_EQ(report["registers"].size(), 56u);

    const json& network = report["network"];
    EXPECT_EQ(network["sequence"], "single-channel");
    EXPECT_EQ(network["mode"], 1);
    // 256-byte header (268 -> 1 unit) + 224x224 Y input (50176 -> 20 units);
    // outputs (1000+8)*2 -> 1 unit and 4*4 -> 1 unit.
    EXPECT_EQ(network["input_units"], 21);
    EXPECT_EQ(network["output_units"], 3);
}

// sha256sum's digest of the file at path, as the real program prints it.
std::string sha256sum_of(const std::string& path) {
    const ProcessResult result =
        run_process("/bin/sh", {"sh", "-c", "exec sha256sum -- \"$1\"", "sh", path});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out.substr(0, result.out.find(' '));
}

// file_name by target_id, from the parameter file that --extract writes.
std::map<uint32_t, std::string> files_by_target(const std::string& params) {
    std::map<uint32_t, std::string> files;
    uint32_t target = 0;
    for (const std::string& line : lines_of(read_text_file(params))) {
        if (line.rfind("target_id: ", 0) == 0) {
            target = static_cast<uint32_t>(std::stoul(line.substr(11), nullptr, 16));
        } else if (line.rfind("file_name: ", 0) == 0) {
            files[target] = line.substr(11);
        }
    }
    return files;
}

// Every digest of the report is sha256sum of the file that --extract writes
// for it: the whole file, the package set and each package's part of it, each
// image, the weights (and each chunk's part of them) and each trailer member;
// for a .tsb file, a plain package file (.lvq) and standard input alike.
TEST(DigestTest, DigestsAreThoseOfTheExtractedFiles) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, report_set()).empty());
    // The plain package file: the packages.lvq of the set, as an input of its own.
    ASSERT_EQ(run_tsbinfo({"--extract", "lvq", "set.tsb"}, dir.root).exit_status, 0);
    struct Kind {
        const char* name;
        const char* input;  // the file whose bytes tsbinfo reads
        const char* word;   // FILE on the command line
        const char* redirect;
        bool trailer;
    };
    const Kind kinds[] = {
        {"tsb", "set.tsb", "set.tsb", "", true},
        {"lvq", "lvq/packages.lvq", "lvq/packages.lvq", "", false},
        {"standard_input", "set.tsb", "-", " < set.tsb", true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string out = std::string("out_") + kind.name;
        const ProcessResult doc =
            run_shell(std::string("tsbinfo --json ") + kind.word + kind.redirect, dir.root);
        ASSERT_EQ(doc.exit_status, 0) << doc.err;
        const json report = json::parse(doc.out);
        const ProcessResult extracted =
            run_shell("tsbinfo --extract " + out + " " + kind.word + kind.redirect, dir.root);
        ASSERT_EQ(extracted.exit_status, 0) << extracted.err;
        const auto sum = [&](const std::string& name) {
            return sha256sum_of(dir.path(out + "/" + name));
        };

        EXPECT_EQ(report["sha256"], sha256sum_of(dir.path(kind.input)));
        EXPECT_EQ(report["packages_sha256"], sum("packages.lvq"));
        const Bytes packages = read_file(dir.path(out + "/packages.lvq"));
        const Bytes weights = read_file(dir.path(out + "/weights.bin"));
        std::map<uint32_t, std::string> images;  // digest by target, weights chunks left out
        for (const json& package : report["packages"]) {
            const uint64_t offset = package["offset"].get<uint64_t>();
            const uint64_t length = package["length"].get<uint64_t>();
            ASSERT_LE(offset + length, packages.size());
            EXPECT_EQ(package["sha256"], sha256_hex(packages.data() + offset, length));
            for (const json& image : package["images"]) {
                if (image["weights_chunk"].is_null()) {
                    images[image["target_id"].get<uint32_t>()] = image["sha256"];
                    continue;
                }
                const uint64_t at = image["weights_chunk"]["weights_offset"].get<uint64_t>();
                const uint64_t size = image["data_length"].get<uint64_t>();
                ASSERT_LE(at + size, weights.size());
                EXPECT_EQ(image["sha256"], sha256_hex(weights.data() + at, size));
            }
        }
        const std::map<uint32_t, std::string> files =
            files_by_target(dir.path(out + "/params.txt"));
        ASSERT_EQ(files.size(), 2u);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[4], sum(files.at(4)));
        EXPECT_EQ(report["weights"]["sha256"], sum(files.at(16)));
        EXPECT_EQ(report["weights"]["size"], 1100000);
        EXPECT_EQ(report["weights"]["chunks"], 2);
        if (kind.trailer) {
            ASSERT_EQ(report["trailer"]["members"].size(), 2u);
            for (const json& member : report["trailer"]["members"]) {
                EXPECT_EQ(member["sha256"], sum(member["name"].get<std::string>()));
            }
        } else {
            EXPECT_TRUE(report["trailer"].is_null());
        }

        // The text report gives the same digests.
        const ProcessResult text =
            run_shell(std::string("tsbinfo ") + kind.word + kind.redirect, dir.root);
        EXPECT_NE(text.out.find(std::string(kind.word) + ": " +
                                std::to_string(read_file(dir.path(kind.input)).size()) +
                                " bytes, sha256 " + report["sha256"].get<std::string>() + "\n"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find(" bytes in all, sha256 " +
                                report["packages_sha256"].get<std::string>() + ";"),
                  std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("\nweights: 1100000 bytes in 2 chunks at 0x80000000, version "
                                "\"NET\", sha256 " +
                                report["weights"]["sha256"].get<std::string>() + "\n"),
                  std::string::npos)
            << text.out;
    }
}

// Digests worked out a few kinds at a time are those of the whole report,
// and the kinds not asked for stay empty: for a .tsb file (packages stored
// word-reversed, a trailer) and a plain package file, whose digest goes on
// from the package set's.
TEST(DigestTest, ChosenKindsAreThoseOfTheWholeReport) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, report_set()).empty());
    ASSERT_EQ(run_tsbinfo({"--extract", "lvq", "set.tsb"}, dir.root).exit_status, 0);
    struct Choice {
        const char* name;
        DigestChoice choice;
    };
    const Choice choices[] = {
        {"file", {true, false, false, false, false, false}},
        {"package set", {false, true, false, false, false, false}},
        {"packages", {false, false, true, false, false, false}},
        {"images", {false, false, false, true, false, false}},
        {"weights", {false, false, false, false, true, false}},
        {"members", {false, false, false, false, false, true}},
        {"file and packages", {true, false, true, false, false, false}},
        {"images and weights", {false, false, false, true, true, false}},
    };
    for (const char* input : {"set.tsb", "lvq/packages.lvq"}) {
        SCOPED_TRACE(input);
        const Bytes bytes = read_file(dir.path(input));
        const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
        TsbModel model;
        ASSERT_TRUE(read_tsb(source, model).ok());
        TsbDigests all;
        ASSERT_TRUE(digest_tsb(source, model, all).ok());
        ASSERT_FALSE(all.weights.empty());
        for (const Choice& c : choices) {
            SCOPED_TRACE(c.name);
            TsbDigests some;
            ASSERT_TRUE(digest_tsb(source, model, some, CallerPinning::never, c.choice).ok());
            const auto expect = [](bool chosen, const auto& got, const auto& whole) {
                if (chosen) {
                    EXPECT_EQ(got, whole);
                    return;
                }
                for (const auto& digest : got) {
                    EXPECT_TRUE(std::string(digest).empty()) << digest;
                }
            };
            expect(c.choice.file, std::vector<std::string>{some.file},
                   std::vector<std::string>{all.file});
            expect(c.choice.package_set, std::vector<std::string>{some.package_set},
                   std::vector<std::string>{all.package_set});
            expect(c.choice.packages, some.packages, all.packages);
            expect(c.choice.weights, std::vector<std::string>{some.weights},
                   std::vector<std::string>{all.weights});
            expect(c.choice.members, some.members, all.members);
            if (c.choice.images) {
                EXPECT_EQ(some.images, all.images);
            } else {
                for (const std::vector<std::string>& package : some.images) {
                    expect(false, package, package);
                }
            }
        }
    }
}

// Two sets that differ in one byte of their weights differ in the digests of
// the weights, the chunk and package that hold the byte, and the file; the
// rest stays the same.
TEST(DigestTest, OneWeightsByteChangesTheWeightsDigests) {
    const SetRecipe recipe = report_set();
    SetRecipe changed = recipe;
    changed.images[1].data[1048304 + 10] ^= 0x40;  // in the second chunk
    TempDir a;
    TempDir b;
    ASSERT_FALSE(build_set(a, recipe).empty());
    ASSERT_FALSE(build_set(b, changed).empty());
    const json one = json::parse(run_tsbinfo({"--json", "set.tsb"}, a.root).out);
    const json two = json::parse(run_tsbinfo({"--json", "set.tsb"}, b.root).out);
    EXPECT_NE(one["sha256"], two["sha256"]);
    EXPECT_NE(one["packages_sha256"], two["packages_sha256"]);
    EXPECT_NE(one["weights"]["sha256"], two["weights"]["sha256"]);
    EXPECT_EQ(one["packages"][0]["sha256"], two["packages"][0]["sha256"]);
    EXPECT_NE(one["packages"][1]["sha256"], two["packages"][1]["sha256"]);
    EXPECT_EQ(one["packages"][0]["images"][0]["sha256"], two["packages"][0]["images"][0]["sha256"]);
    EXPECT_EQ(one["packages"][0]["images"][1]["sha256"], two["packages"][0]["images"][1]["sha256"]);
    EXPECT_NE(one["packages"][1]["images"][0]["sha256"], two["packages"][1]["images"][0]["sha256"]);
    EXPECT_EQ(one["trailer"]["members"], two["trailer"]["members"]);
}

// A file cut off inside its second package: no digest for the package set or
// the weights, which --extract then does not write either; the first
// package's digest and the file's own still stand.
TEST(DigestTest, CutFileGivesNoDigestOfWhatIsIncomplete) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, report_set()).empty());
    const json whole = json::parse(run_tsbinfo({"--json", "set.tsb"}, dir.root).out);
    Bytes bytes = read_file(dir.path("set.tsb"));
    bytes.resize(kPackageMaxSize + 1000);
    write_file(dir.path("set.tsb"), bytes);
    const ProcessResult doc = run_tsbinfo({"--json", "set.tsb"}, dir.root);
    EXPECT_EQ(doc.exit_status, 1);
    const json cut = json::parse(doc.out);
    EXPECT_EQ(cut["sha256"], sha256_hex(bytes.data(), bytes.size()));
    EXPECT_TRUE(cut["packages_sha256"].is_null());
    EXPECT_TRUE(cut["weights"]["sha256"].is_null());
    ASSERT_EQ(cut["packages"].size(), 1u);
    EXPECT_EQ(cut["packages"][0]["sha256"], whole["packages"][0]["sha256"]);
    EXPECT_EQ(cut["packages"][0]["images"], whole["packages"][0]["images"]);
}

// What the embedded network_info.txt describes, through the loader's table.
TEST(ReportTest, JsonDescribesTheNetwork) {
    TempDir dir;
    ASSERT_FALSE(build_set(dir, report_set()).empty());
    const json report = json::parse(run_tsbinfo({"--json", "set.tsb"}, dir.root).out);
    const json& info = report["network_info"];
    EXPECT_EQ(info["networkID"], "000123");
    EXPECT_EQ(info["apParamSize"], "256");
    ASSERT_EQ(info["networks"].size(), 1u);
    const json& network = info["networks"][0];
    EXPECT_EQ(network["dnn_header_size"], 268);  // ((256 + 15) & ~15) + 12
    EXPECT_EQ(network["input"], json::parse(R"({"width": 224, "height": 224, "aligned_width": 224,
                              "aligned_height": 224, "format": "Y", "format_code": 1,
                              "size": 50176})"));
    EXPECT_EQ(network["outputs"],
              json::parse(R"([{"dimension_size": 1000, "padding": 8, "bytes_per_element": 2,
                               "size": 2016},
                              {"dimension_size": 4, "padding": 0, "bytes_per_element": 4,
                               "size": 16}])"));
    // The register sizes keep their keys, with the unit they count in.
    EXPECT_EQ(report["network"]["unit_size"], 2560);
    // Target ids stay numbers.
    EXPECT_EQ(report["packages"][0]["images"][0]["target_id"], 4);
}

// A set without weights says so at the top, and one package and one chunk
// are counted in the singular.
TEST(ReportTest, WeightsLineAndSingulars) {
    struct Case {
        const char* name;
        std::vector<ImageRecipe> images;
        const char* packages;  // start of the second line
        const char* weights;   // start of the weights line
    };
    const Case cases[] = {
        {"no_weights",
         {{4, pattern_bytes(100, 60), 0x100, "FW"}},
         "  1 package, 240 bytes in all, sha256 ",
         "weights: none -- a set without network weights is usually a mistake; target_id in a "
         "parameter file is hexadecimal: \"target_id: 16\" is 0x16, the weights take 0x10\n"},
        {"one_chunk",
         {{16, pattern_bytes(1000, 61), 0x2000, "W"}},
         "  1 package, 1136 bytes in all, sha256 ",
         "weights: 1000 bytes in 1 chunk at 0x00002000, version \"W\", sha256 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_FALSE(build_set(dir, {c.name, c.images, "RGB", ""}).empty());
        const ProcessResult text = run_tsbinfo({"set.tsb"}, dir.root);
        EXPECT_EQ(text.exit_status, 0) << text.err;
        const std::vector<std::string> lines = lines_of(text.out);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1].rfind(c.packages, 0), 0u) << lines[1];
        EXPECT_EQ((lines[2] + "\n").rfind(c.weights, 0), 0u) << lines[2];
        const json report = json::parse(run_tsbinfo({"--json", "set.tsb"}, dir.root).out);
        EXPECT_EQ(report["weights"].is_null(), std::string(c.name) == "no_weights");
        // What the weights line warns about, the JSON document and --check
        // say too, from the one list of findings; the report ends with it.
        if (std::string(c.name) == "no_weights") {
            const std::string warning = lines[2].substr(std::string("weights: none -- ").size());
            ASSERT_EQ(report["warnings"].size(), 1u) << report["warnings"];
            EXPECT_EQ(report["warnings"][0]["message"], warning);
            const uint64_t offset = report["warnings"][0]["offset"].get<uint64_t>();
            const std::string line = "warning: offset " + std::to_string(offset) + " (" +
                                     hex("0x%llX", offset) + "): " + warning;
            EXPECT_EQ(lines.back(), line);
            const ProcessResult check = run_tsbinfo({"--check", "set.tsb"}, dir.root);
            EXPECT_EQ(check.out, line + "\nset.tsb: sound\n");
        } else {
            EXPECT_TRUE(report["warnings"].empty()) << report["warnings"];
        }
    }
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
    // The digest of the file is that of its bytes, damaged or not.
    EXPECT_EQ(report["sha256"], sha256_hex(bytes.data(), bytes.size()));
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
    {"help", {"--help"}, 0, "Usage: tsbinfo [OPTION]... FILE...\n", ""},
    {"short_help", {"-h"}, 0, "Usage: tsbinfo [OPTION]... FILE...\n", ""},
    {"version", {"--version"}, 0, "tsbinfo version: v01.01.01\n", ""},
    {"no_file", {}, 2, "", "tsbinfo: no file given\nTry 'tsbinfo --help'.\n"},
    {"extract_two_files",
     {"-x", "d", "a.tsb", "b.tsb"},
     2,
     "",
     "tsbinfo: --extract takes one FILE\n"},
    {"standard_input_twice",
     {"-", "a.tsb", "-"},
     2,
     "",
     "tsbinfo: standard input ('-') can be read only once\n"},
    {"target_without_extract",
     {"--target", "4", "a.tsb"},
     2,
     "",
     "tsbinfo: --target goes only with --extract\n"},
    {"target_not_hex",
     {"-x", "d", "--target", "0xg4", "a.tsb"},
     2,
     "",
     "tsbinfo: --target takes a target id in hexadecimal, as the parameter file gives it (4, "
     "0x0C, 10 for the weights), not '0xg4'\n"},
    {"target_empty", {"-x", "d", "--target", "0x", "a.tsb"}, 2, "", "tsbinfo: --target takes"},
    {"target_too_wide",
     {"-x", "d", "--target", "100000000", "a.tsb"},
     2,
     "",
     "tsbinfo: --target takes"},
    {"unknown_long", {"--bogus", "a.tsb"}, 2, "", "tsbinfo: unknown option '--bogus'\n"},
    {"unknown_short", {"-q", "a.tsb"}, 2, "", "tsbinfo: unknown option '-q'\n"},
    // A command word in a message is escaped: one line, no raw control byte.
    {"unknown_long_with_controls",
     {"--bogus\x1B]0;x\x07\nline", "a.tsb"},
     2,
     "",
     "tsbinfo: unknown option '--bogus\\x1B]0;x\\x07\\x0Aline'\n"},
    {"unknown_short_control", {"-\x1B", "a.tsb"}, 2, "", "tsbinfo: unknown option '-\\x1B'\n"},
    {"target_with_controls",
     {"-x", "d", "--target", "4\x1B[2J", "a.tsb"},
     2,
     "",
     "tsbinfo: --target takes a target id in hexadecimal, as the parameter file gives it (4, "
     "0x0C, 10 for the weights), not '4\\x1B[2J'\n"},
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
    {"force_without_extract",
     {"--force", "a.tsb"},
     2,
     "",
     "tsbinfo: --force goes only with --extract\n"},
    {"not_a_regular_file", {"/dev/null"}, 2, "", "tsbinfo: /dev/null: not a regular file\n"},
    {"check_with_value",
     {"--check=yes", "a.tsb"},
     2,
     "",
     "tsbinfo: option '--check' takes no value, but '--check=yes' gives one\n"
     "Try 'tsbinfo --help'.\n"},
    {"abbreviation_with_value",
     {"--js=1", "a.tsb"},
     2,
     "",
     "tsbinfo: option '--json' takes no value, but '--js=1' gives one\n"},
    {"short_option_after_long",
     {"--json", "-qc", "a.tsb"},
     2,
     "",
     "tsbinfo: unknown option '-q'\n"},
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

// A FIFO is turned away like /dev/null, without waiting for a writer.
TEST(NotARegularFileTest, FifoIsTurnedAwayAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0644), 0);
    const ProcessResult result = run_tsbinfo({"--check", "pipe"}, dir.root);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tsbinfo: pipe: not a regular file\n");
}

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
    EXPECT_NE(err.find("target 0x04: its version string cannot be written into the parameter file "
                       "so that it reads back the same: it begins with a blank"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("target 0x08: its version string cannot be written into the parameter file "
                       "so that it reads back the same: it contains \"file_name\""),
              std::string::npos);
    EXPECT_NE(err.find("target 0x09: its version string cannot be written into the parameter file "
                       "so that it reads back the same: it holds a line break"),
              std::string::npos);
    EXPECT_NE(err.find("target 0x0A: its version string cannot be written into the parameter file "
                       "so that it reads back the same: it holds bytes after a NUL byte"),
              std::string::npos);
    EXPECT_EQ(err.find("target 0x0B:"), std::string::npos);
    EXPECT_NE(err.find("the packet version cannot be given on the command line"),
              std::string::npos);
    EXPECT_NE(err.find("breaks rules that the packager keeps"), std::string::npos);

    // The rest is extracted, and the parameter file reads as intended.
    EXPECT_TRUE(read_file(dir.path("out/target_0x0B.bin")) == pattern_bytes(40, 11));
    EXPECT_TRUE(read_file(dir.path("out/packages.lvq")) == package);
    const std::string params(
        reinterpret_cast<const char*>(read_file(dir.path("out/params.txt")).data()),
        read_file(dir.path("out/params.txt")).size());
    EXPECT_NE(params.find("version_str: leading\n"), std::string::npos) << params;
    EXPECT_EQ(params.find("my_file_name"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: line\n"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: after\n"), std::string::npos) << params;
    EXPECT_NE(params.find("version_str: plain-16-chars!!\n"), std::string::npos) << params;
    // Vendrak would not give these versions back: the note says why, and
    // only the Ostrel command is offered, which rebuilds the file exactly.
    EXPECT_EQ(result.out.find("rebuild with:"), std::string::npos) << result.out;
    // The first reason is the packet version's byte after its NUL, which
    // already makes the file unsound.
    EXPECT_TRUE(has_line(result.out,
                         "Vendrak would not rebuild this file: the file is not sound: packet "
                         "version: byte 3 (0x58) follows a NUL byte; the field holds a string "
                         "padded with NUL bytes"))
        << result.out;
    const ProcessResult rebuilt =
        run_shell(line_after(result.out, "rebuild from the package file with:"), dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << rebuilt.out << rebuilt.err;
    EXPECT_TRUE(read_file(dir.path("out/rebuilt_from_lvq.tsb")) == read_file(dir.path("odd.tsb")));
}

// Of a package whose blocks are damaged, the images that are intact still
// come out whole; the damaged one, the parameter file and the rebuild
// commands do not, and the exit status is 1.
TEST(ExtractWarningTest, DamagedBlocksGiveTheIntactImages) {
    TempDir dir;
    const Bytes first = pattern_bytes(640, 53);
    const std::string tsb = build_set(
        dir, {"damaged", {{4, first, 0, "X"}, {8, pattern_bytes(320, 54), 0, "Y"}}, "RGB", ""});
    ASSERT_FALSE(tsb.empty());
    const json report = json::parse(run_tsbinfo({"--json", tsb}).out);
    const uint64_t second = report["packages"][0]["images"][1]["offset"].get<uint64_t>();
    Bytes bytes = read_file(tsb);
    bytes[second + 9] ^= 0x01;  // image_size of the second image
    write_file(tsb, bytes);
    const ProcessResult result = run_tsbinfo({"--extract", "out", "set.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("tsbinfo: set.tsb: offset " + std::to_string(second + 8) +
                              hex(" (0x%llX): image_size", second + 8)),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("tsbinfo: set.tsb: the image blocks of package 1 (at offset 0) "
                              "are damaged; not recovered: target 0x08 (the image block at "
                              "offset " +
                              std::to_string(second) + "), params.txt\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(read_file(dir.path("out/target_0x04.bin")) == first);
    EXPECT_FALSE(file_exists(dir.path("out/target_0x08.bin")));
    EXPECT_FALSE(file_exists(dir.path("out/params.txt")));
    EXPECT_EQ(read_file(dir.path("out/packages.lvq")).size(), trailer_offset_of(bytes));
    EXPECT_EQ(result.out.find("rebuild"), std::string::npos) << result.out;
}

}  // namespace

namespace {

// Without its trailer a file still gives up its images; the message says
// how such a file comes about and what to do, the exit status is 1, and the
// printed Ostrel command, a template that refuses to run until NETWORK_INFO
// is set, rebuilds the whole file with the network_info.txt it names.
TEST(ExtractWarningTest, FileWithoutTrailerGivesItsImagesAndATemplate) {
    TempDir dir;
    const Bytes image = pattern_bytes(500, 54);
    const std::string tsb = build_set(dir, {"cut", {{4, image, 0, "X"}}, "RGB", ""});
    ASSERT_FALSE(tsb.empty());
    const Bytes original = read_file(tsb);
    Bytes bytes = original;
    bytes.resize(trailer_offset_of(bytes));
    write_file(tsb, bytes);
    const ProcessResult result = run_tsbinfo({"--extract", "out", "set.tsb"}, dir.root);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(read_file(dir.path("out/target_0x04.bin")) == image);
    EXPECT_EQ(read_file(dir.path("out/packages.lvq")).size(), bytes.size());
    EXPECT_NE(result.err.find("tsbinfo: set.tsb: offset " + std::to_string(bytes.size()) +
                              hex(" (0x%llX): ", bytes.size()) +
                              "the register trailer is missing: the file ends with the packages "
                              "at offset " +
                              std::to_string(bytes.size()) +
                              ", as a Vendrak run leaves it when its trailer step fails; "
                              "rebuild it, or convert its packages (tsbinfo --extract writes "
                              "them to packages.lvq) with Ostrel -r network_info.txt "
                              "packages.lvq\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("tsbinfo: warning: the file has no trailer: network_info.txt is "
                              "not extracted\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(has_line(result.out,
                         "the file carries no network_info.txt: set NETWORK_INFO to the absolute "
                         "path of the one to build with; the commands refuse to run without it"))
        << result.out;
    const std::string ostrel = line_after(result.out, "rebuild from the package file with:");
    ASSERT_FALSE(ostrel.empty()) << result.out;

    const auto before = directory_snapshot(dir.path("out"));
    const ProcessResult unset = run_shell(ostrel, dir.root);
    EXPECT_NE(unset.exit_status, 0);
    EXPECT_NE(unset.err.find("NETWORK_INFO"), std::string::npos) << unset.err;
    EXPECT_EQ(directory_snapshot(dir.path("out")), before);

    const ProcessResult rebuilt =
        run_shell("NETWORK_INFO='" + dir.path("network_info.txt") + "'; " + ostrel, dir.root);
    EXPECT_EQ(rebuilt.exit_status, 0) << ostrel << "\n" << rebuilt.err;
    EXPECT_TRUE(read_file(dir.path("out/rebuilt_from_lvq.tsb")) == original);
}

}  // namespace
