// tsbinfo --provenance FILE -- COMMAND and --verify FILE --provenance
// STATEMENT, run as processes on the README's example set built by the real
// Vendrak: the statement's bytes, its digests against sha256sum, and one row
// per change of the file, an input or the statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "manual_keys.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

const std::vector<std::string> kCommand = {"Vendrak", "-r",        "network_info.txt",
                                           "-v",      "EXAMPLE-1", "params.txt"};
const std::vector<std::string> kInputs = {"params.txt", "fw_main.bin", "fw_dsp.bin", "weights.bin",
                                          "network_info.txt"};

std::string example_params() {
    return "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw_main.bin\ntarget_addr: 0x00100000\n"
           "version_str: MAIN-1.0.3\n\n[IMAGE_FILE]\ntarget_id: 8\nfile_name: fw_dsp.bin\n"
           "target_addr: 0x20000000\nversion_str: DSP-2.1\n\n[IMAGE_FILE]\ntarget_id: 0x10\n"
           "file_name: weights.bin\ntarget_addr: 0x80000000\nversion_str: NET-2026.12\n";
}

std::string text_of(const std::string& path) {
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// tsbinfo --provenance FILE -- COMMAND in dir, with SOURCE_DATE_EPOCH as given
// ("" leaves it unset for tsbinfo).
ProcessResult provenance(const TempDir& dir, const std::string& file, const std::string& epoch = "",
                         const std::vector<std::string>& command = kCommand) {
    std::vector<std::string> args = {"tsbinfo", "--provenance", file, "--"};
    args.insert(args.end(), command.begin(), command.end());
    return run_process_env(TSBINFO_BIN, args, dir.root, {"SOURCE_DATE_EPOCH=" + epoch});
}

// What sha256sum prints for the file at path.
std::string sha256sum(const TempDir& dir, const std::string& name) {
    const ProcessResult result = run_process("/usr/bin/sha256sum", {"sha256sum", name}, dir.root);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result.out.substr(0, 64);
}

const json& dependencies_of(const json& statement) {
    return statement["predicate"]["buildDefinition"]["resolvedDependencies"];
}

// The example built in dir, with its statement as statement.json.
json make_statement(const TempDir& dir) {
    build_example(dir, example_params());
    const ProcessResult made = provenance(dir, "network.tsb");
    EXPECT_EQ(made.exit_status, 0) << made.err;
    write_text(dir.path("statement.json"), made.out);
    return json::parse(made.out);
}

TEST(ProvenanceTest, StatementOfTheExampleIsStableAndNamesEveryInputWithItsDigest) {
    TempDir dir;
    const json statement = make_statement(dir);
    const ProcessResult again = provenance(dir, "network.tsb");
    EXPECT_EQ(again.out, text_of(dir.path("statement.json")));
    EXPECT_EQ(again.err, "");

    EXPECT_EQ(statement["_type"], "https://in-toto.io/Statement/v1");
    EXPECT_EQ(statement["predicateType"], "https://slsa.dev/provenance/v1");
    ASSERT_EQ(statement["subject"].size(), 1u);
    EXPECT_EQ(statement["subject"][0]["name"], "network.tsb");
    EXPECT_EQ(statement["subject"][0]["digest"]["sha256"], sha256sum(dir, "network.tsb"));
    const json& definition = statement["predicate"]["buildDefinition"];
    EXPECT_EQ(definition["buildType"], "https://sensor-download-tools.invalid/tsbinfo/build/v1");
    EXPECT_EQ(definition["externalParameters"]["program"], "Vendrak");
    EXPECT_EQ(definition["externalParameters"]["words"], json(kCommand));
    std::vector<std::string> names;
    for (const json& dependency : dependencies_of(statement)) {
        const std::string name = dependency["name"];
        names.push_back(name);
        EXPECT_EQ(dependency["digest"]["sha256"], sha256sum(dir, name)) << name;
    }
    EXPECT_EQ(names, kInputs);
    EXPECT_EQ(statement["predicate"]["runDetails"].count("metadata"), 0u);
    const std::string builder = statement["predicate"]["runDetails"]["builder"]["id"];
    const std::string version = run_tsbinfo({"--version"}).out;
    EXPECT_NE(version.find(builder.substr(builder.find('@') + 1)), std::string::npos) << builder;

    // A build time only from SOURCE_DATE_EPOCH, and still the same bytes.
    const ProcessResult dated = provenance(dir, "network.tsb", "1700000000");
    ASSERT_EQ(dated.exit_status, 0) << dated.err;
    EXPECT_EQ(provenance(dir, "network.tsb", "1700000000").out, dated.out);
    const json metadata = json::parse(dated.out)["predicate"]["runDetails"]["metadata"];
    EXPECT_EQ(metadata, json({{"startedOn", "2023-11-14T22:13:20Z"},
                              {"finishedOn", "2023-11-14T22:13:20Z"}}));
    const ProcessResult bad_time = provenance(dir, "network.tsb", "yesterday");
    EXPECT_EQ(bad_time.exit_status, 2);
    EXPECT_EQ(bad_time.out, "");
    EXPECT_NE(bad_time.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad_time.err;

    const ProcessResult checked =
        run_tsbinfo({"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    EXPECT_EQ(checked.out, "network.tsb: made by the recorded command, every input as recorded\n");
}

// A FILE the command does not make gets what --verify says, no statement.
TEST(ProvenanceTest, DifferingFileGetsTheVerifyAnswerAndNoStatement) {
    TempDir dir;
    build_example(dir, example_params());
    std::vector<std::string> other = kCommand;
    other[4] = "EXAMPLE-2";
    for (const bool as_json : {false, true}) {
        std::vector<std::string> args = {"--provenance", "network.tsb"};
        std::vector<std::string> verify = {"--verify", "network.tsb"};
        if (as_json) {
            args.push_back("--json");
            verify.push_back("--json");
        }
        for (auto* words : {&args, &verify}) {
            words->push_back("--");
            words->insert(words->end(), other.begin(), other.end());
        }
        const ProcessResult made = run_tsbinfo(args, dir.root);
        const ProcessResult verified = run_tsbinfo(verify, dir.root);
        EXPECT_EQ(made.exit_status, 1) << made.err;
        EXPECT_EQ(made.out, verified.out);
        EXPECT_NE(made.out.find("EXAMPLE-2"), std::string::npos) << made.out;
        EXPECT_EQ(made.out.find("in-toto"), std::string::npos);
    }
    other[5] = "missing.txt";
    const ProcessResult failed = provenance(dir, "network.tsb", "", other);
    EXPECT_EQ(failed.exit_status, 2);
    EXPECT_NE(failed.err.find("tsbinfo: the command failed\n"), std::string::npos) << failed.err;
}

void append(const std::string& path, const std::string& text) {
    Bytes bytes = read_file(path);
    bytes.insert(bytes.end(), text.begin(), text.end());
    write_file(path, bytes);
}

void flip(const std::string& path, size_t offset) {
    Bytes bytes = read_file(path);
    bytes[offset] ^= 0x20;
    write_file(path, bytes);
}

void edit_statement(const TempDir& dir, const std::function<void(json&)>& edit) {
    json statement = json::parse(text_of(dir.path("statement.json")));
    edit(statement);
    write_text(dir.path("statement.json"), statement.dump());
}

struct CheckRow {
    std::string name;
    std::function<void(const TempDir&)> change;
    int exit_status;
    // A line that standard output (exit 1) or standard error (exit 2) holds;
    // "OLD:name" and "NOW:name" stand for the recorded and the present digest
    // of an input.
    std::string line;
};

void PrintTo(const CheckRow& row, std::ostream* out) {
    *out << row.name;
}

class ProvenanceCheckTest : public testing::TestWithParam<CheckRow> {};

TEST_P(ProvenanceCheckTest, NamesWhatChanged) {
    const CheckRow& row = GetParam();
    TempDir dir;
    const json statement = make_statement(dir);
    std::map<std::string, std::string> recorded;
    for (const json& dependency : dependencies_of(statement)) {
        recorded[dependency["name"]] = dependency["digest"]["sha256"];
    }
    recorded["network.tsb"] = statement["subject"][0]["digest"]["sha256"];
    row.change(dir);
    std::string line = row.line;
    for (const std::string& name :
         {std::string("network.tsb"), kInputs[0], kInputs[1], kInputs[2], kInputs[3], kInputs[4]}) {
        for (const std::string& mark : {"OLD:" + name, "NOW:" + name}) {
            if (const size_t at = line.find(mark); at != std::string::npos) {
                line.replace(at, mark.size(),
                             mark[0] == 'O' ? recorded[name] : sha256sum(dir, name));
            }
        }
    }
    const ProcessResult checked =
        run_tsbinfo({"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
    EXPECT_EQ(checked.exit_status, row.exit_status) << checked.out << checked.err;
    const std::string& stream = row.exit_status == 2 ? checked.err : checked.out;
    const std::vector<std::string> lines = lines_of(stream);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << "wanted: " << line << "\ngot:\n"
        << stream;
    if (row.exit_status == 1) {
        EXPECT_EQ(checked.out.find("made by the recorded command"), std::string::npos);
        const json document = json::parse(
            run_tsbinfo({"--verify", "network.tsb", "--provenance", "statement.json", "--json"},
                        dir.root)
                .out);
        EXPECT_EQ(document["made_by_recorded_command"], false);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProvenanceCheckTest,
    testing::Values(
        CheckRow{"FirmwareByte", [](const TempDir& d) { flip(d.path("fw_main.bin"), 100); }, 1,
                 "fw_main.bin: sha256 NOW:fw_main.bin, the statement records OLD:fw_main.bin"},
        CheckRow{"Weights", [](const TempDir& d) { flip(d.path("weights.bin"), 1400000); }, 1,
                 "weights.bin: sha256 NOW:weights.bin, the statement records OLD:weights.bin"},
        CheckRow{"NetworkInfo", [](const TempDir& d) { append(d.path("network_info.txt"), "\n"); },
                 1,
                 "network_info.txt: sha256 NOW:network_info.txt, the statement records "
                 "OLD:network_info.txt"},
        CheckRow{"ParameterFile", [](const TempDir& d) { append(d.path("params.txt"), "\n"); }, 1,
                 "params.txt: sha256 NOW:params.txt, the statement records OLD:params.txt"},
        CheckRow{"InputMissing",
                 [](const TempDir& d) { std::remove(d.path("fw_dsp.bin").c_str()); }, 1,
                 "fw_dsp.bin: cannot be read (No such file or directory), the statement records "
                 "OLD:fw_dsp.bin"},
        CheckRow{"FileItself", [](const TempDir& d) { flip(d.path("network.tsb"), 200); }, 1,
                 "network.tsb: sha256 NOW:network.tsb, the statement's subject has "
                 "OLD:network.tsb"},
        CheckRow{"StatementSubject",
                 [](const TempDir& d) {
                     edit_statement(d, [](json& s) {
                         s["subject"][0]["digest"]["sha256"] = std::string(64, '0');
                     });
                 },
                 1,
                 "network.tsb: sha256 NOW:network.tsb, the statement's subject has " +
                     std::string(64, '0')},
        CheckRow{"DependencyRemoved",
                 [](const TempDir& d) {
                     edit_statement(d, [](json& s) {
                         json& list = s["predicate"]["buildDefinition"]["resolvedDependencies"];
                         list.erase(list.begin() + 2);
                     });
                 },
                 1, "fw_dsp.bin: read by the recorded command, but not in the statement"},
        CheckRow{"DependencyNotRead",
                 [](const TempDir& d) {
                     write_text(d.path("extra.bin"), "x");
                     edit_statement(d, [](json& s) {
                         s["predicate"]["buildDefinition"]["resolvedDependencies"].push_back(
                             {{"name", "extra.bin"},
                              {"digest",
                               {{"sha256",
                                 "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258"
                                 "717921a4881"}}}});
                     });
                 },
                 1, "extra.bin: in the statement, but the recorded command does not read it"},
        CheckRow{"AnotherPredicateType",
                 [](const TempDir& d) {
                     edit_statement(
                         d, [](json& s) { s["predicateType"] = "https://spdx.dev/Document"; });
                 },
                 2,
                 "tsbinfo: statement.json: not SLSA Provenance v1 (predicateType is not "
                 "https://slsa.dev/provenance/v1)"},
        CheckRow{"AnotherStatementType",
                 [](const TempDir& d) {
                     edit_statement(
                         d, [](json& s) { s["_type"] = "https://in-toto.io/Statement/v0.1"; });
                 },
                 2,
                 "tsbinfo: statement.json: not an in-toto Statement v1 (_type is not "
                 "https://in-toto.io/Statement/v1)"},
        CheckRow{"NotJson",
                 [](const TempDir& d) { write_text(d.path("statement.json"), "{\"_type\":"); }, 2,
                 "tsbinfo: statement.json: not a JSON object"},
        CheckRow{"Unreadable",
                 [](const TempDir& d) { std::remove(d.path("statement.json").c_str()); }, 2,
                 "tsbinfo: statement.json: cannot open: No such file or directory"}),
    [](const testing::TestParamInfo<CheckRow>& info) { return info.param.name; });

// The keys of the statement and of the check's document are those the
// manual lists: over statements with names that are not UTF-8 (so that
// annotations.name_hex appears) and a dated one, and checks that hold, miss
// an input, meet a failing command and find an unrecorded input.
TEST(ProvenanceKeysTest, StatementAndCheckDocumentHoldTheManualsKeys) {
    TempDir dir;
    build_example(dir, example_params());
    write_text(dir.path("p\xFF.txt"), example_params());
    std::vector<std::string> odd = kCommand;
    odd[5] = "p\xFF.txt";
    ASSERT_EQ(run_process(VENDRAK_BIN, odd, dir.root).exit_status, 0);
    ASSERT_EQ(std::rename(dir.path("network.tsb").c_str(), dir.path("n\xFE.tsb").c_str()), 0);
    std::map<std::string, std::set<std::string>> found;
    const ProcessResult plain = provenance(dir, "n\xFE.tsb", "", odd);
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    collect_keys(json::parse(plain.out), "", found);
    const json dated = json::parse(provenance(dir, "n\xFE.tsb", "86400", odd).out);
    collect_keys(dated, "", found);
    EXPECT_EQ(dated["subject"][0]["annotations"]["name_hex"], hex_of("n\xFE.tsb"));
    expect_manual_keys(found, manual_keys("PROVENANCE STATEMENT"));

    // Checks: holds; an input missing (the command fails); an input the
    // statement lacks.
    write_text(dir.path("statement.json"), plain.out);
    json lacking = json::parse(plain.out);
    lacking["predicate"]["buildDefinition"]["resolvedDependencies"].erase(1);
    write_text(dir.path("lacking.json"), lacking.dump());
    found.clear();
    const auto check = [&](const std::string& statement) {
        const ProcessResult result =
            run_tsbinfo({"--json", "--verify", "n\xFE.tsb", "--provenance", statement}, dir.root);
        EXPECT_NE(result.exit_status, 2) << result.err;
        collect_keys(json::parse(result.out), "", found);
    };
    check("statement.json");
    check("lacking.json");
    ASSERT_EQ(std::rename(dir.path("weights.bin").c_str(), dir.path("w.bin").c_str()), 0);
    write_text(dir.path("fw_dsp.bin"), "");  // an empty image: the command fails
    check("statement.json");
    // The parts of the --verify document keep its keys.
    const std::map<std::string, std::string> verify_keys = manual_keys("VERIFY DOCUMENT");
    for (auto it = found.begin(); it != found.end();) {
        const std::string& path = it->first;
        const bool nested = path.rfind("damaged.", 0) == 0 || path.rfind("differences[]", 0) == 0 ||
                            path.rfind("command.", 0) == 0;
        if (nested) {
            EXPECT_EQ(verify_keys.count(path), 1u) << path;
            it = found.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_EQ(found["dependencies[].state"], std::set<std::string>{"string"});
    EXPECT_EQ(found["dependencies[].error"], (std::set<std::string>{"null", "string"}));
    expect_manual_keys(found, manual_keys("PROVENANCE CHECK DOCUMENT"));
}

}  // namespace
