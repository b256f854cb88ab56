// tsbinfo --provenance FILE -- COMMAND and --verify FILE --provenance
// STATEMENT, run as processes on the README's example set built by the real
// Vendrak: the statement's bytes, its digests against sha256sum, and one row
// per change of the file, an input or the statement.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// In the order of the statement's resolvedDependencies, which the first test compares as a list.
// Places matter elsewhere too: fw_dsp.bin at index 2 is the dependency that several rows of the
// change table remove or rename.
const std::vector<std::string> kInputs = {"params.txt", "fw_main.bin", "fw_dsp.bin", "weights.bin",
                                          "network_info.txt"};

// tsbinfo --provenance FILE -- COMMAND in dir, with SOURCE_DATE_EPOCH as given
// ("" leaves it unset for tsbinfo).
ProcessResult provenance(const TempDir& dir, const std::string& file, const std::string& epoch = "",
                         const std::vector<std::string>& command = kExampleCommand) {
    // The words before -- are tsbinfo's own; those after it are the command to record. An empty
    // epoch still goes into the environment list as SOURCE_DATE_EPOCH= with nothing behind it, and
    // a statement made so has no internalParameters.
    std::vector<std::string> args = {"tsbinfo", "--provenance", file, "--"};
    args.insert(args.end(), command.begin(), command.end());
    return run_process_env(TSBINFO_BIN, args, dir.root, {"SOURCE_DATE_EPOCH=" + epoch});
}

// tsbinfo with args in cwd, killed after a time no check needs: a run that
// waits on a FIFO or reads a device forever fails the test instead of
// stalling it.
ProcessResult run_tsbinfo_limited(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> words = {"tsbinfo"};
    words.insert(words.end(), args.begin(), args.end());
    // The limit is 30 seconds. A run that is stopped by it fails the expectation below, but its
    // result is still returned, so the caller's own checks add what they saw.
    const ProcessResult result = run_process_limited(TSBINFO_BIN, words, cwd, {}, 30);
    EXPECT_FALSE(result.timed_out) << "tsbinfo did not end within 30 s";
    return result;
}

// What sha256sum prints for the file at path.
std::string sha256sum(const TempDir& dir, const std::string& name) {
    const ProcessResult result = run_process("/usr/bin/sha256sum", {"sha256sum", name}, dir.root);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    // sha256sum prints the digest, blanks and the name; the first 64 characters are the digest.
    // The tool is a second implementation to compare with, so tsbinfo's digests are not checked
    // against its own code.
    return result.out.substr(0, 64);
}

const json& dependencies_of(const json& statement) {
    // The result refers into statement, which therefore has to outlive it. On a const json,
    // operator[] does not create a missing key and must not be used for one, so the whole path has
    // to exist in the statement passed in.
    return statement["predicate"]["buildDefinition"]["resolvedDependencies"];
}

// The example built in dir, with its statement as statement.json.
json make_statement(const TempDir& dir) {
    // Builds the set, records the statement and writes the bytes of standard output unchanged, so
    // that tests can compare a later run with the file byte for byte. If the output is not JSON,
    // parse() throws and the test ends there.
    build_example(dir, example_params());
    const ProcessResult made = provenance(dir, "network.tsb");
    EXPECT_EQ(made.exit_status, 0) << made.err;
    write_text(dir.path("statement.json"), made.out);
    return json::parse(made.out);
}

TEST(ProvenanceTest, StatementOfTheExampleIsStableAndNamesEveryInputWithItsDigest) {
    TempDir dir;
    const json statement = make_statement(dir);
    // No time may enter the statement unasked: two runs on the same files give the same bytes.
    const ProcessResult again = provenance(dir, "network.tsb");
    EXPECT_EQ(again.out, file_text(dir.path("statement.json")));
    EXPECT_EQ(again.err, "");

    EXPECT_EQ(statement["_type"], "https://in-toto.io/Statement/v1");
    EXPECT_EQ(statement["predicateType"], "https://slsa.dev/provenance/v1");
    ASSERT_EQ(statement["subject"].size(), 1u);
    EXPECT_EQ(statement["subject"][0]["name"], "network.tsb");
    EXPECT_EQ(statement["subject"][0]["digest"]["sha256"], sha256sum(dir, "network.tsb"));
    const json& definition = statement["predicate"]["buildDefinition"];
    EXPECT_EQ(definition["buildType"], "https://sensor-download-tools.invalid/tsbinfo/build/v1");
    EXPECT_EQ(definition["externalParameters"]["program"], "Vendrak");
    EXPECT_EQ(definition["externalParameters"]["words"], json(kExampleCommand));
    EXPECT_EQ(definition.count("internalParameters"), 0u);
    // Names are gathered in the order of the list, so the comparison below also fails on a changed
    // order or an input listed twice. Each digest is compared with the tool's for the file of that
    // name.
    std::vector<std::string> names;
    for (const json& dependency : dependencies_of(statement)) {
        const std::string name = dependency["name"];
        names.push_back(name);
        EXPECT_EQ(dependency["digest"]["sha256"], sha256sum(dir, name)) << name;
    }
    EXPECT_EQ(names, kInputs);
    EXPECT_EQ(statement["predicate"]["runDetails"].count("metadata"), 0u);
    // The builder's id is the same for every version; the version is beside it.
    const json& builder = statement["predicate"]["runDetails"]["builder"];
    EXPECT_EQ(builder["id"], "https://sensor-download-tools.invalid/tsbinfo");
    // The version in the builder is the one that --version prints, so the two cannot drift apart
    // unnoticed.
    const std::string version = run_tsbinfo({"--version"}).out;
    EXPECT_EQ(version,
              "tsbinfo version: " + builder["version"]["tsbinfo"].get<std::string>() + "\n");

    // SOURCE_DATE_EPOCH is recorded as what it is, and no time appears.
    const ProcessResult dated = provenance(dir, "network.tsb", "1700000000");
    ASSERT_EQ(dated.exit_status, 0) << dated.err;
    EXPECT_EQ(provenance(dir, "network.tsb", "1700000000").out, dated.out);
    const json with_epoch = json::parse(dated.out);
    EXPECT_EQ(with_epoch["predicate"]["buildDefinition"]["internalParameters"],
              json({{"SOURCE_DATE_EPOCH", "1700000000"}}));
    EXPECT_EQ(with_epoch["predicate"]["runDetails"].count("metadata"), 0u);
    // A value that is not a number is refused with exit 2 and nothing on standard output; a
    // statement that merely lacked the date would hide the mistake.
    const ProcessResult bad_time = provenance(dir, "network.tsb", "yesterday");
    EXPECT_EQ(bad_time.exit_status, 2);
    EXPECT_EQ(bad_time.out, "");
    EXPECT_NE(bad_time.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad_time.err;

    const ProcessResult checked =
        run_tsbinfo({"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
    EXPECT_EQ(checked.exit_status, 0) << checked.err;
    EXPECT_EQ(checked.out, "network.tsb: made by the recorded command, every input as recorded\n");
}

// --build-times records the real times of the run, even with
// SOURCE_DATE_EPOCH set; nothing else changes.
TEST(ProvenanceTest, BuildTimesAreTheRealTimesOnlyWhenAsked) {
    TempDir dir;
    const json statement = make_statement(dir);
    // --build-times has to stand before --, since what follows belongs to the recorded command.
    std::vector<std::string> args = {"tsbinfo", "--provenance", "network.tsb", "--build-times",
                                     "--"};
    args.insert(args.end(), kExampleCommand.begin(), kExampleCommand.end());
    // The clock is read on both sides of the run, so the recorded times must lie between the two
    // readings. All four are whole seconds, and a quick run may give equal ones, hence LE and not
    // LT.
    const time_t before = std::time(nullptr);
    // 86400 is one day after the epoch, far from the present: times taken from SOURCE_DATE_EPOCH
    // would fall below before.
    const ProcessResult timed =
        run_process_env(TSBINFO_BIN, args, dir.root, {"SOURCE_DATE_EPOCH=86400"});
    const time_t after = std::time(nullptr);
    ASSERT_EQ(timed.exit_status, 0) << timed.err;
    json made = json::parse(timed.out);
    const json metadata = made["predicate"]["runDetails"]["metadata"];
    // The text is in UTC, which the Z says. timegm() reads the parts as UTC, where mktime() would
    // shift them by the local time zone. parts starts zeroed, as strptime() need not set fields
    // that its format does not name.
    const auto seconds = [](const json& text) {
        struct tm parts {};
        EXPECT_NE(strptime(text.get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts), nullptr)
            << text;
        return timegm(&parts);
    };
    EXPECT_LE(before, seconds(metadata["startedOn"]));
    EXPECT_LE(seconds(metadata["startedOn"]), seconds(metadata["finishedOn"]));
    EXPECT_LE(seconds(metadata["finishedOn"]), after);
    // What --build-times and the epoch added is taken out again; the remainder must equal the
    // statement made without either, key for key and value for value.
    made["predicate"]["runDetails"].erase("metadata");
    made["predicate"]["buildDefinition"].erase("internalParameters");
    EXPECT_EQ(made, statement);
}

// The program word is recorded as the program's name, whatever path ran it.
TEST(ProvenanceTest, ProgramWordIsTheProgramsNameNotAHostPath) {
    TempDir dir;
    make_statement(dir);
    // Only the first word differs from the example command, so the statement must come out equal
    // to the stored one byte for byte, its hexadecimal copy of the word included.
    std::vector<std::string> hosted = kExampleCommand;
    hosted[0] = "/usr/local/bin/Vendrak";
    const ProcessResult made = provenance(dir, "network.tsb", "", hosted);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_EQ(made.out, file_text(dir.path("statement.json")));
    const json parameters =
        json::parse(made.out)["predicate"]["buildDefinition"]["externalParameters"];
    EXPECT_EQ(parameters["words"][0], "Vendrak");
    EXPECT_EQ(parameters["words_hex"][0], hex_of("Vendrak"));
    // The path could also slip into a field not looked at above, so the whole text is searched.
    EXPECT_EQ(made.out.find("/usr/local"), std::string::npos);
}

// --source URI --source-commit SHA: a resolved dependency with the uri and a
// gitCommit digest, never hashed as a file, and shown by the check.
TEST(ProvenanceTest, SourceIsRecordedAsAGitCommitDependency) {
    TempDir dir;
    build_example(dir, example_params());
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    const std::string uri = "https://git.example.invalid/sensor/models.git";
    // The source options go before --. The commit has 40 digits, the length of a SHA-1 object
    // name; the other accepted length, 64, is used in the keys test.
    std::vector<std::string> args = {"--provenance",    "network.tsb", "--source", uri,
                                     "--source-commit", commit,        "--"};
    args.insert(args.end(), kExampleCommand.begin(), kExampleCommand.end());
    const ProcessResult made = run_tsbinfo(args, dir.root);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const json statement = json::parse(made.out);
    // The source stands first, before the inputs. Comparing the whole object shows that it has
    // neither a name nor a sha256, which would make it look like a file to read.
    EXPECT_EQ(dependencies_of(statement)[0],
              json({{"uri", uri}, {"digest", {{"gitCommit", commit}}}}));
    EXPECT_EQ(dependencies_of(statement).size(), kInputs.size() + 1);
    write_text(dir.path("statement.json"), made.out);
    // Names under .invalid are reserved and never resolve, so this check can hold only if it does
    // not need to reach the source.
    const ProcessResult checked =
        run_tsbinfo({"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
    const ProcessResult document = run_tsbinfo(
        {"--verify", "network.tsb", "--provenance", "statement.json", "--json"}, dir.root);
    EXPECT_EQ(document.exit_status, 0) << document.err;
    EXPECT_EQ(json::parse(document.out)["sources"],
              json::array({{{"uri", uri}, {"gitCommit", commit}}}));

    struct UsageRow {
        std::vector<std::string> options;
        std::string line;
    };
    // Either option alone is refused, and so are two values that are not commits: seven digits are
    // too few, and forty times 'A' has the right length but upper-case letters. The message
    // repeats the refused value.
    const std::vector<UsageRow> usage = {
        {{"--source", uri}, "tsbinfo: --source URI and --source-commit SHA go together"},
        {{"--source-commit", commit}, "tsbinfo: --source URI and --source-commit SHA go together"},
        {{"--source", uri, "--source-commit", "0123abc"},
         "tsbinfo: --source-commit takes a git commit (40 or 64 lower-case hexadecimal digits), "
         "not '0123abc'"},
        {{"--source", uri, "--source-commit", std::string(40, 'A')},
         "tsbinfo: --source-commit takes a git commit (40 or 64 lower-case hexadecimal digits), "
         "not '" +
             std::string(40, 'A') + "'"},
    };
    for (const UsageRow& row : usage) {
        std::vector<std::string> words = {"--provenance", "network.tsb"};
        words.insert(words.end(), row.options.begin(), row.options.end());
        words.push_back("--");
        words.insert(words.end(), kExampleCommand.begin(), kExampleCommand.end());
        const ProcessResult refused = run_tsbinfo(words, dir.root);
        EXPECT_EQ(refused.exit_status, 2) << row.line;
        // at(0) throws when there is no line, which fails the test where [0] would read past the
        // end. Lines after the first are not compared.
        EXPECT_EQ(lines_of(refused.err).at(0), row.line);
        EXPECT_EQ(refused.out, "");
    }
    const ProcessResult on_check = run_tsbinfo(
        {"--verify", "network.tsb", "--provenance", "statement.json", "--build-times"}, dir.root);
    EXPECT_EQ(on_check.exit_status, 2);
    EXPECT_EQ(lines_of(on_check.err).at(0),
              "tsbinfo: --build-times goes only with --provenance FILE -- COMMAND (making a "
              "statement)");
}

// -C DIR runs the recorded command and reads the recorded names in DIR; FILE
// and STATEMENT are named from where tsbinfo starts.
TEST(ProvenanceTest, DirectoryOptionRunsTheCommandThere) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.path("build").c_str(), 0755), 0);
    const std::string sub = dir.path("build");
    build_example(dir, example_params());
    // The finished file and all its inputs move together, so the names recorded by the command
    // resolve in build and not in the parent folder. The failing check further down depends on no
    // copy staying behind.
    for (const char* name : {"network.tsb", "params.txt", "fw_main.bin", "fw_dsp.bin",
                             "weights.bin", "network_info.txt"}) {
        ASSERT_EQ(std::rename(dir.path(name).c_str(), (sub + "/" + name).c_str()), 0);
    }
    // Made from the parent folder: the same statement as made in DIR, but
    // for the subject's name as given.
    std::vector<std::string> args = {"-C", "build", "--provenance", "build/network.tsb", "--"};
    args.insert(args.end(), kExampleCommand.begin(), kExampleCommand.end());
    const ProcessResult made = run_tsbinfo(args, dir.root);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // The same run started inside build gives the reference. Its subject is plain network.tsb, so
    // that one name is replaced before the two are compared.
    std::vector<std::string> inside = {"--provenance", "network.tsb", "--"};
    inside.insert(inside.end(), kExampleCommand.begin(), kExampleCommand.end());
    json expected = json::parse(run_tsbinfo(inside, sub).out);
    expected["subject"][0]["name"] = "build/network.tsb";
    EXPECT_EQ(json::parse(made.out), expected);
    write_text(dir.path("statement.json"), made.out);

    const ProcessResult checked = run_tsbinfo_limited(
        {"-C", "build", "--verify", "build/network.tsb", "--provenance", "statement.json"},
        dir.root);
    EXPECT_EQ(checked.exit_status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out,
              "build/network.tsb: made by the recorded command, every input as recorded\n");
    // Without -C the recorded names cannot be found: the check cannot be made.
    const ProcessResult elsewhere = run_tsbinfo_limited(
        {"--verify", "build/network.tsb", "--provenance", "statement.json"}, dir.root);
    // Exit 2, not 1: an input that cannot be read proves no difference. Each of the five inputs
    // gets its own line.
    EXPECT_EQ(elsewhere.exit_status, 2);
    EXPECT_EQ(lines_of(elsewhere.err).size(), kInputs.size()) << elsewhere.err;
    // rfind() with position 0 compares the start of the line and nothing further. The digest after
    // it is left out of the comparison.
    EXPECT_EQ(lines_of(elsewhere.err)
                  .at(0)
                  .rfind("tsbinfo: params.txt: cannot be read (No such file or directory), the "
                         "statement records ",
                         0),
              0u)
        << elsewhere.err;
    // --verify and --plan take -C alike.
    std::vector<std::string> verify = {"-C", "build", "--verify", "build/network.tsb", "--"};
    verify.insert(verify.end(), kExampleCommand.begin(), kExampleCommand.end());
    const ProcessResult verified = run_tsbinfo(verify, dir.root);
    EXPECT_EQ(verified.exit_status, 0) << verified.err;
    EXPECT_EQ(verified.out, "build/network.tsb: made by this command\n");
    std::vector<std::string> plan = {"-C", "build", "--plan", "--json", "--"};
    plan.insert(plan.end(), kExampleCommand.begin(), kExampleCommand.end());
    EXPECT_EQ(run_tsbinfo(plan, dir.root).exit_status, 0);

    const ProcessResult no_folder = run_tsbinfo(
        {"-C", "nowhere", "--verify", "build/network.tsb", "--provenance", "statement.json"},
        dir.root);
    EXPECT_EQ(no_folder.exit_status, 2);
    EXPECT_EQ(no_folder.err, "tsbinfo: nowhere: cannot enter: No such file or directory\n");
    const ProcessResult not_here = run_tsbinfo({"-C", "build", "build/network.tsb"}, dir.root);
    EXPECT_EQ(not_here.exit_status, 2);
    EXPECT_EQ(lines_of(not_here.err).at(0),
              "tsbinfo: -C goes only with --verify, --plan or --provenance: the folder the "
              "command runs in");
}

// A FILE the command does not make gets what --verify says, no statement.
TEST(ProvenanceTest, DifferingFileGetsTheVerifyAnswerAndNoStatement) {
    TempDir dir;
    build_example(dir, example_params());
    std::vector<std::string> other = kExampleCommand;
    // Word 4 is EXAMPLE-1 in the example command. Changing it makes a command that still runs but
    // writes other bytes than network.tsb holds.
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
        // --provenance has to answer exactly as --verify does, in text and in JSON. EXAMPLE-2 in
        // the output shows that the changed command is the one reported on, and in-toto, part of a
        // statement's _type, must not appear.
        EXPECT_EQ(made.out, verified.out);
        EXPECT_NE(made.out.find("EXAMPLE-2"), std::string::npos) << made.out;
        EXPECT_EQ(made.out.find("in-toto"), std::string::npos);
    }
    // Word 5 is the parameter file. With a name that does not exist the command itself fails,
    // which is exit 2: there is no made file to compare.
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

// Changes one bit of one byte and keeps the size, so the digest differs while the length gives
// nothing away. offset has to lie inside the file.
void flip(const std::string& path, size_t offset) {
    Bytes bytes = read_file(path);
    bytes[offset] ^= 0x20;
    write_file(path, bytes);
}

// Goes through the parser and dump(), which writes the keys sorted and without white space. The
// layout of the statement can thus change with an edit, and the checks must depend on the values
// alone. What this way cannot produce, such as a repeated key or a byte that is not UTF-8, needs
// edit_text().
void edit_statement(const TempDir& dir, const std::function<void(json&)>& edit) {
    json statement = json::parse(file_text(dir.path("statement.json")));
    edit(statement);
    write_text(dir.path("statement.json"), statement.dump());
}

void edit_text(const TempDir& dir, const std::function<void(std::string&)>& edit) {
    std::string text = file_text(dir.path("statement.json"));
    edit(text);
    write_text(dir.path("statement.json"), text);
}

// Changes one value of the statement, by its JSON pointer.
std::function<void(const TempDir&)> set_field(const std::string& pointer, const json& value) {
    // pointer and value are captured by copy: the function is built with the table and runs later,
    // inside the test. On a json that is not const, operator[] with a pointer creates a missing
    // member, which is how annotations and internalParameters get into a statement that has none.
    return [pointer, value](const TempDir& d) {
        edit_statement(d, [&](json& s) { s[json::json_pointer(pointer)] = value; });
    };
}

std::function<void(const TempDir&)> drop_field(const std::string& parent, const std::string& key) {
    // The key is removed from its parent, not set to null: the table has a row for each, with
    // different messages.
    return [parent, key](const TempDir& d) {
        edit_statement(d, [&](json& s) { s[json::json_pointer(parent)].erase(key); });
    };
}

// These two are JSON pointers, for reaching into the document; kWordsField is the dotted form in
// which tsbinfo's messages name the words below the first of them.
constexpr char kParameters[] = "/predicate/buildDefinition/externalParameters";
constexpr char kDependencies[] = "/predicate/buildDefinition/resolvedDependencies";
const std::string kWordsField = "predicate.buildDefinition.externalParameters.words";

// Names the recorded fw_dsp.bin (the third dependency) name instead, made by
// make in the folder; its recorded digest stays.
std::function<void(const TempDir&)> dependency_at(const std::string& name,
                                                  const std::function<void(const TempDir&)>& make) {
    // make runs first, so the thing is there when the statement points at it. The recorded digest
    // remains that of fw_dsp.bin, which is why these rows expect OLD:fw_dsp.bin beside another
    // name.
    return [name, make](const TempDir& d) {
        make(d);
        edit_statement(d, [&](json& s) { s[json::json_pointer(kDependencies)][2]["name"] = name; });
    };
}

void make_fifo(const TempDir& d) {
    // Opening a FIFO for reading normally waits until a writer comes, and none does here; the time
    // limit of the run turns such a wait into a failure.
    ASSERT_EQ(::mkfifo(d.path("fifo").c_str(), 0644), 0);
}

// A socket bound to d/socket; the descriptor is left open for the test's life.
void make_socket(const TempDir& d) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = d.path("socket");
    // sun_path is a short fixed array, so a long temporary path would not fit. Strictly less
    // leaves at least one zero from the initialisation as the terminator.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    // bind() is what creates the socket's entry in the folder; listening is not needed for the
    // type to show.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

// A sparse file one byte larger than the largest input the programs take.
void make_large(const TempDir& d) {
    write_text(d.path("large.bin"), "");
    // truncate() lengthens the empty file to 16777217 bytes without writing data. 16777216 is the
    // limit in the expected message, so this is one byte beyond it.
    ASSERT_EQ(::truncate(d.path("large.bin").c_str(), (off_t{16} << 20) + 1), 0);
}

// One change and what the check must then say. The change runs after a good statement was made, so
// each row starts from a folder in which the check would hold. The name ends the test's name and
// must be unique.
struct CheckRow {
    std::string name;
    std::function<void(const TempDir&)> change;
    // 1 when something differs from the record, 2 when the statement is refused or the check
    // cannot be made, 0 when it holds.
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
    // Digests are taken from the statement before row.change() runs, because a row may edit or
    // remove them there.
    std::map<std::string, std::string> recorded;
    for (const json& dependency : dependencies_of(statement)) {
        recorded[dependency["name"]] = dependency["digest"]["sha256"];
    }
    recorded["network.tsb"] = statement["subject"][0]["digest"]["sha256"];
    row.change(dir);
    std::string line = row.line;
    for (const std::string& name :
         {std::string("network.tsb"), kInputs[0], kInputs[1], kInputs[2], kInputs[3], kInputs[4]}) {
        // A mark is replaced when the line has it, and then once. The present digest is computed
        // for such a mark alone, so a row can remove an input: its line uses OLD: for that file,
        // and sha256sum is not run on it.
        for (const std::string& mark : {"OLD:" + name, "NOW:" + name}) {
            if (const size_t at = line.find(mark); at != std::string::npos) {
                line.replace(at, mark.size(),
                             mark[0] == 'O' ? recorded[name] : sha256sum(dir, name));
            }
        }
    }
    const ProcessResult checked = run_tsbinfo_limited(
        {"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
    EXPECT_EQ(checked.exit_status, row.exit_status) << checked.out << checked.err;
    // A check that holds and a difference are reported on standard output, a refusal on standard
    // error. The wanted text has to be a whole line, but may stand anywhere among the lines.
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
        // A digest is plain hexadecimal text: no bytes beside it.
        for (const json& difference : document["differences"]) {
            const std::string what = difference["what"];
            // The length is tested first: for a shorter text, size() - 6 would wrap to a huge
            // position and compare() would throw. 6 is the length of sha256, the ending that marks
            // an entry about a digest.
            if (what.size() > 6 && what.compare(what.size() - 6, 6, "sha256") == 0) {
                EXPECT_EQ(difference["a_hex"], nullptr) << difference;
                EXPECT_EQ(difference["b_hex"], nullptr) << difference;
                EXPECT_EQ(difference["a"].get<std::string>().size(), 64u) << difference;
            }
        }
    }
    if (row.exit_status == 2) {
        EXPECT_EQ(checked.out.find("made by the recorded command"), std::string::npos);
    }
    // Whatever the statement holds, every message is lines of printable
    // ASCII: no control character, DEL, C1 or other byte of it reaches the
    // terminal as it is.
    for (const char c : checked.err) {
        // char may be signed, so bytes from 0x80 up would be negative; as unsigned they fail the
        // upper bound and print as their number.
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F))
            << "raw byte " << static_cast<int>(byte) << " in:\n"
            << checked.err;
    }
}

// Rows in which the file, an input or the list of inputs differs end in 1; a malformed or
// contradictory statement, an input that cannot be read and a failing command end in 2. Byte
// positions in the messages count from zero: in '{} {}' the second object is at byte 3, and
// '{"_type":' breaks off after nine bytes, at byte 9.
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
                 [](const TempDir& d) { std::remove(d.path("fw_dsp.bin").c_str()); }, 2,
                 "tsbinfo: fw_dsp.bin: cannot be read (No such file or directory), the statement "
                 "records OLD:fw_dsp.bin"},
        CheckRow{"FileItself", [](const TempDir& d) { flip(d.path("network.tsb"), 200); }, 1,
                 "network.tsb: sha256 NOW:network.tsb, the statement's subject has "
                 "OLD:network.tsb"},
        CheckRow{"StatementSubject",
                 [](const TempDir& d) {
                     // 64 zeros have the form of a digest, so the statement is accepted as well
                     // formed and the file itself is found to differ.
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
                         // Index 2 is fw_dsp.bin. The file stays in the folder and the command
                         // still reads it, so what is missing is the entry alone.
                         json& list = s["predicate"]["buildDefinition"]["resolvedDependencies"];
                         list.erase(list.begin() + 2);
                     });
                 },
                 1, "fw_dsp.bin: read by the recorded command, but not in the statement"},
        CheckRow{"DependencyNotRead",
                 [](const TempDir& d) {
                     // The file exists and its recorded digest is that of the single byte x, so
                     // the one thing left to object to is that the command does not read it.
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
                 "tsbinfo: statement.json: not JSON: syntax error (at byte 9)"},
        CheckRow{"NotAnObject",
                 [](const TempDir& d) { write_text(d.path("statement.json"), "[]"); }, 2,
                 "tsbinfo: statement.json: not a JSON object"},
        CheckRow{"DuplicateSubject",
                 [](const TempDir& d) { edit_text(d, [](std::string& t) { t.insert(1, "\"subject\":[],"); }); },
                 2, "tsbinfo: statement.json: the key \"subject\" appears twice in one object"},
        CheckRow{"TrailingText",
                 [](const TempDir& d) { write_text(d.path("statement.json"), "{} {}"); }, 2,
                 "tsbinfo: statement.json: text follows the JSON value (at byte 3)"},
        CheckRow{"LoneSurrogate",
                 [](const TempDir& d) { write_text(d.path("statement.json"), "{\"a\":\"\\ud800\"}"); },
                 2,
                 "tsbinfo: statement.json: a \\u escape is a lone UTF-16 surrogate (at byte 12)"},
        CheckRow{"NumberBeyondDouble",
                 [](const TempDir& d) { write_text(d.path("statement.json"), "{\"a\":1e999}"); }, 2,
                 "tsbinfo: statement.json: a number is out of range for a double (at byte 9)"},
        CheckRow{"IntegerBeyond64Bits",
                 [](const TempDir& d) {
                     // Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit
                     // value. The number is written as raw text, since a json value could not hold
                     // it as an integer.
                     write_text(d.path("statement.json"), "{\"a\":99999999999999999999}");
                 },
                 2,
                 "tsbinfo: statement.json: the number 99999999999999999999 is out of range for a "
                 "64-bit integer"},
        CheckRow{"NotUtf8",
                 [](const TempDir& d) {
                     // C3 opens a two-byte UTF-8 sequence, but the next byte is the X of
                     // EXAMPLE-1, which cannot continue one. dump() would throw on such text, so
                     // the byte is put in directly.
                     edit_text(d, [](std::string& t) { t.replace(t.find("EXAMPLE-1"), 1, "\xC3"); });
                 },
                 2, "tsbinfo: statement.json: not UTF-8 text"},
        CheckRow{"WordAgainstItsBytes", set_field(std::string(kParameters) + "/words/4", "EVIL-1"),
                 2,
                 "tsbinfo: statement.json: " + kWordsField + "[4] and " + kWordsField +
                     "_hex[4] disagree"},
        CheckRow{"BytesAgainstTheirWord",
                 set_field(std::string(kParameters) + "/words_hex/4", hex_of("EVIL-1")), 2,
                 "tsbinfo: statement.json: " + kWordsField + "[4] and " + kWordsField +
                     "_hex[4] disagree"},
        CheckRow{"ShellAsFirstWord", set_field(std::string(kParameters) + "/words/0", "/bin/sh"),
                 2,
                 "tsbinfo: statement.json: " + kWordsField + "[0] and " + kWordsField +
                     "_hex[0] disagree"},
        CheckRow{"ShellInWordAndBytes",
                 [](const TempDir& d) {
                     // Word and bytes are changed together, so they agree, and the check goes on
                     // to the program's name and refuses it there. The row before changes just the
                     // text and is stopped at the disagreement.
                     set_field(std::string(kParameters) + "/words/0", "sh")(d);
                     set_field(std::string(kParameters) + "/words_hex/0", hex_of("sh"))(d);
                 },
                 2, "tsbinfo: statement.json: " + kWordsField + "[0] runs neither Vendrak nor Ostrel"},
        CheckRow{"WordsHexShorter",
                 [](const TempDir& d) {
                     edit_statement(d, [](json& s) {
                         s[json::json_pointer(std::string(kParameters) + "/words_hex")].erase(5);
                     });
                 },
                 2,
                 "tsbinfo: statement.json: " + kWordsField + " and " + kWordsField +
                     "_hex differ in length"},
        // Each pair that must agree, one entry or byte more on the _hex side:
        // refused, so that a check weakened to "<" or to a prefix fails.
        CheckRow{"WordsHexLonger",
                 [](const TempDir& d) {
                     // The pairs that exist all agree, so a loop over the words alone would miss
                     // the extra entry.
                     edit_statement(d, [](json& s) {
                         s[json::json_pointer(std::string(kParameters) + "/words_hex")].push_back(
                             hex_of("extra"));
                     });
                 },
                 2,
                 "tsbinfo: statement.json: " + kWordsField + " and " + kWordsField +
                     "_hex differ in length"},
        CheckRow{"WordsLonger",
                 [](const TempDir& d) {
                     edit_statement(d, [](json& s) {
                         s[json::json_pointer(std::string(kParameters) + "/words")].push_back(
                             "extra");
                     });
                 },
                 2,
                 "tsbinfo: statement.json: " + kWordsField + " and " + kWordsField +
                     "_hex differ in length"},
        CheckRow{"WordHexOneByteMore",
                 set_field(std::string(kParameters) + "/words_hex/4", hex_of("EXAMPLE-1 ")), 2,
                 "tsbinfo: statement.json: " + kWordsField + "[4] and " + kWordsField +
                     "_hex[4] disagree"},
        CheckRow{"WordOneByteMore", set_field(std::string(kParameters) + "/words/4", "EXAMPLE-1 "),
                 2,
                 "tsbinfo: statement.json: " + kWordsField + "[4] and " + kWordsField +
                     "_hex[4] disagree"},
        CheckRow{"SubjectNameHexOneByteMore",
                 set_field("/subject/0/annotations", {{"name_hex", hex_of("network.tsb.")}}), 2,
                 "tsbinfo: statement.json: subject[0].name and subject[0].annotations.name_hex "
                 "disagree"},
        CheckRow{"DependencyNameHexOneByteMore",
                 [](const TempDir& d) {
                     // Entry 1 is fw_main.bin, 11 bytes; the annotation spells 12, the same name
                     // and a dot. Comparing just the first 11 would accept it.
                     edit_statement(d, [](json& s) {
                         json& dependency = s[json::json_pointer(kDependencies)][1];
                         dependency["annotations"] = {
                             {"name_hex", hex_of(dependency["name"].get<std::string>() + ".")}};
                     });
                 },
                 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.resolvedDependencies[1].name "
                 "and predicate.buildDefinition.resolvedDependencies[1].annotations.name_hex "
                 "disagree"},
        // e2 82, a sequence cut short, is one U+FFFD (as Python's decoder
        // has it), never two.
        CheckRow{"TwoReplacementsForOneCutSequence",
                 [](const TempDir& d) {
                     set_field(std::string(kParameters) + "/words/4", "\uFFFD\uFFFD")(d);
                     set_field(std::string(kParameters) + "/words_hex/4", "e282")(d);
                 },
                 2,
                 "tsbinfo: statement.json: " + kWordsField + "[4] and " + kWordsField +
                     "_hex[4] disagree"},
        // Text from the statement in a message is escaped: one line, no raw
        // control character (the check above looks at every byte).
        CheckRow{"ProgramWithTerminalControls",
                 set_field(std::string(kParameters) + "/program",
                           "X\x1B[2J\x1B]0;owned\x07\nsecond line\x7F\u009B"),
                 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters.program "
                 "is \"X\\x1B[2J\\x1B]0;owned\\x07\\x0Asecond line\\x7F\\xC2\\x9B\", but the "
                 "first word runs Vendrak"},
        CheckRow{"DuplicateKeyWithANewline",
                 [](const TempDir& d) {
                     // Position 1 is right behind the opening brace. The backslashes are JSON
                     // escapes, so no raw control character is inserted; the parsed key has a
                     // newline and an ESC, and the message must show these as \x0A and \x1B.
                     edit_text(d, [](std::string& t) {
                         t.insert(1, "\"a\\nb\\u001b\": 1, \"a\\nb\\u001b\": 2, ");
                     });
                 },
                 2,
                 "tsbinfo: statement.json: the key \"a\\x0Ab\\x1B\" appears twice in one object"},
        CheckRow{"WordsHexNotHex", set_field(std::string(kParameters) + "/words_hex/1", "2dzz"), 2,
                 "tsbinfo: statement.json: " + kWordsField + "_hex[1] is not hexadecimal text"},
        CheckRow{"WordNotText", set_field(std::string(kParameters) + "/words/2", 7), 2,
                 "tsbinfo: statement.json: " + kWordsField + "[2] is not a string"},
        CheckRow{"WordsNotAList", set_field(std::string(kParameters) + "/words", "Vendrak"), 2,
                 "tsbinfo: statement.json: " + kWordsField + " is not a list"},
        CheckRow{"ProgramShell", set_field(std::string(kParameters) + "/program", "sh"), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters.program "
                 "is \"sh\", but the first word runs Vendrak"},
        CheckRow{"ProgramOther", set_field(std::string(kParameters) + "/program", "Ostrel"), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters.program "
                 "is \"Ostrel\", but the first word runs Vendrak"},
        CheckRow{"ProgramNull", set_field(std::string(kParameters) + "/program", nullptr), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters.program "
                 "is not a string"},
        CheckRow{"ProgramMissing", drop_field(kParameters, "program"), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters.program "
                 "is missing"},
        CheckRow{"HostPathOfTheProgram",
                 [](const TempDir& d) {
                     // Word and bytes agree, and the last part of the path is the name of a known
                     // program. The check passes, with the line on standard output.
                     set_field(std::string(kParameters) + "/words/0", "/opt/tools/Vendrak")(d);
                     set_field(std::string(kParameters) + "/words_hex/0",
                               hex_of("/opt/tools/Vendrak"))(d);
                 },
                 0, "network.tsb: made by the recorded command, every input as recorded"},
        CheckRow{"SubjectNameAgainstItsBytes",
                 set_field("/subject/0/annotations", {{"name_hex", hex_of("other.tsb")}}), 2,
                 "tsbinfo: statement.json: subject[0].name and subject[0].annotations.name_hex "
                 "disagree"},
        CheckRow{"DependencyNameAgainstItsBytes",
                 set_field(std::string(kDependencies) + "/1/annotations",
                           {{"name_hex", hex_of("fw_dsp.bin")}}),
                 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.resolvedDependencies[1].name "
                 "and predicate.buildDefinition.resolvedDependencies[1].annotations.name_hex "
                 "disagree"},
        CheckRow{"SubjectDigestNotText", set_field("/subject/0/digest/sha256", 5), 2,
                 "tsbinfo: statement.json: subject[0].digest.sha256 is not a string"},
        CheckRow{"SubjectDigestUpperCase",
                 set_field("/subject/0/digest/sha256", std::string(64, 'A')), 2,
                 "tsbinfo: statement.json: subject[0].digest.sha256 is not 64 lower-case "
                 "hexadecimal digits"},
        CheckRow{"TwoSubjects",
                 [](const TempDir& d) {
                     // The copy is identical to the first subject, so it is the number that is
                     // refused and not the content.
                     edit_statement(d, [](json& s) { s["subject"].push_back(s["subject"][0]); });
                 },
                 2, "tsbinfo: statement.json: subject is not one file"},
        CheckRow{"DependenciesNotAList", set_field(kDependencies, json::object()), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.resolvedDependencies is not "
                 "a list"},
        CheckRow{"ParametersNotAnObject", set_field(kParameters, json::array()), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.externalParameters is not "
                 "an object"},
        CheckRow{"InternalParametersNotAnObject",
                 set_field("/predicate/buildDefinition/internalParameters", "1700000000"), 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.internalParameters is not "
                 "an object"},
        CheckRow{"EpochNotText",
                 set_field("/predicate/buildDefinition/internalParameters",
                           {{"SOURCE_DATE_EPOCH", 1700000000}}),
                 2,
                 "tsbinfo: statement.json: "
                 "predicate.buildDefinition.internalParameters.SOURCE_DATE_EPOCH is not a string"},
        CheckRow{"BuilderIdNotText", set_field("/predicate/runDetails/builder/id", 1), 2,
                 "tsbinfo: statement.json: predicate.runDetails.builder.id is not a string"},
        CheckRow{"StartedOnNotText",
                 set_field("/predicate/runDetails/metadata", {{"startedOn", 0}}), 2,
                 "tsbinfo: statement.json: predicate.runDetails.metadata.startedOn is not a "
                 "string"},
        CheckRow{"SourceCommitNotACommit",
                 [](const TempDir& d) {
                     // The new entry follows the five inputs, hence index 5 in the message. It has
                     // a uri and no name, the form that a source takes, with three digits where 40
                     // or 64 are needed.
                     edit_statement(d, [](json& s) {
                         s[json::json_pointer(kDependencies)].push_back(
                             {{"uri", "https://git.example.invalid/x.git"},
                              {"digest", {{"gitCommit", "abc"}}}});
                     });
                 },
                 2,
                 "tsbinfo: statement.json: predicate.buildDefinition.resolvedDependencies[5]."
                 "digest.gitCommit is not a git commit (40 or 64 lower-case hexadecimal digits)"},
        CheckRow{"Device", dependency_at("/dev/zero", [](const TempDir&) {}), 2,
                 "tsbinfo: /dev/zero: cannot be read (a character device, not a regular file), "
                 "the statement records OLD:fw_dsp.bin"},
        CheckRow{"FifoWithoutWriter", dependency_at("fifo", make_fifo), 2,
                 "tsbinfo: fifo: cannot be read (a FIFO, not a regular file), the statement "
                 "records OLD:fw_dsp.bin"},
        CheckRow{"Socket", dependency_at("socket", make_socket), 2,
                 "tsbinfo: socket: cannot be read (a socket, not a regular file), the statement "
                 "records OLD:fw_dsp.bin"},
        CheckRow{"Directory", dependency_at("/tmp", [](const TempDir&) {}), 2,
                 "tsbinfo: /tmp: cannot be read (a directory, not a regular file), the "
                 "statement records OLD:fw_dsp.bin"},
        CheckRow{"LargerThanAnyInput", dependency_at("large.bin", make_large), 2,
                 "tsbinfo: large.bin: cannot be read (larger than 16777216 bytes, more than any "
                 "input the programs take), the statement records OLD:fw_dsp.bin"},
        // The recorded command itself names a FIFO that the statement does
        // not list: the command's run does not wait on it either.
        CheckRow{"CommandReadsAFifo",
                 [](const TempDir& d) {
                     // All recorded inputs stay as they are, so the check gets past them and runs
                     // the command. Word and bytes are changed together, because a disagreement
                     // would stop the check before that.
                     make_fifo(d);
                     set_field(std::string(kParameters) + "/words/2", "fifo")(d);
                     set_field(std::string(kParameters) + "/words_hex/2", hex_of("fifo"))(d);
                 },
                 2, "tsbinfo: the recorded command failed"},
        CheckRow{"Unreadable",
                 [](const TempDir& d) { std::remove(d.path("statement.json").c_str()); }, 2,
                 "tsbinfo: statement.json: cannot open: No such file or directory"}),
    [](const testing::TestParamInfo<CheckRow>& info) { return info.param.name; });

// The keys of the statement and of the check's document are those the
// manual lists: over statements with names that are not UTF-8 (so that
// annotations.name_hex appears) and a dated one, and checks that hold, miss
// an input, meet a failing command and find an unrecorded input.
// Where a statement's document ends: the same bytes refused by tsbinfo and
// by Python's json (json.loads of the file's bytes), with Python's verdict
// beside each row and checked against python3 where it is installed. The one
// difference: Python decodes bytes that begin with a byte order mark as
// utf-8-sig and takes them; tsbinfo refuses them like any byte before the
// document.
TEST(ProvenanceDocumentEnds, AsPythonReadsThem) {
    TempDir dir;
    make_statement(dir);
    const std::string text = file_text(dir.path("statement.json"));
    // Positions count from zero, so the size of the text is the position of the first byte after
    // it.
    const std::string at = std::to_string(text.size());
    // EXAMPLE has seven letters: the NUL goes in before the hyphen and becomes byte 7 of the word.
    const std::string word_at = std::to_string(text.find("EXAMPLE-1") + 7);
    std::string nul_in_word = text;
    // The form with a count and a character is needed: given as a string literal, \0 would end it
    // at once and insert nothing. A row below passes the length 17 for the same reason: one NUL
    // and the 16 bytes of the second document.
    nul_in_word.insert(text.find("EXAMPLE-1") + 7, 1, '\0');
    const struct {
        const char* name;
        std::string bytes;
        int exit_status;
        std::string err;  // the line on standard error
        // True when json.loads() accepts the bytes. It goes with exit status 0 in each row but the
        // one with the byte order mark.
        bool python_takes;
    } rows[] = {
        {"as made", text, 0, "", true},
        {"white space after", text + " \t\r\n", 0, "", true},
        {"a NUL and a second document",
         text + std::string("\0{\"_type\":\"evil\"}", 17), 2,
         "tsbinfo: statement.json: a NUL byte (at byte " + at + ")", false},
        {"a NUL at the end", text + std::string(1, '\0'), 2,
         "tsbinfo: statement.json: a NUL byte (at byte " + at + ")", false},
        {"a NUL inside a word", nul_in_word, 2,
         "tsbinfo: statement.json: a NUL byte (at byte " + word_at + ")", false},
        {"a second document", text + "{\"_type\":\"evil\"}", 2,
         "tsbinfo: statement.json: text follows the JSON value (at byte " + at + ")", false},
        {"a byte order mark first", "\xEF\xBB\xBF" + text, 2,
         "tsbinfo: statement.json: a byte order mark (EF BB BF) before the JSON value", true},
    };
    // env exits with a non-zero status when there is no python3, and then the rows are checked
    // against tsbinfo alone.
    const bool python = run_process("/usr/bin/env", {"env", "python3", "-c", "import json"},
                                     dir.root)
                            .exit_status == 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_text(dir.path("statement.json"), row.bytes);
        const ProcessResult checked = run_tsbinfo_limited(
            {"--verify", "network.tsb", "--provenance", "statement.json"}, dir.root);
        EXPECT_EQ(checked.exit_status, row.exit_status) << checked.err;
        EXPECT_EQ(checked.err, row.err.empty() ? "" : row.err + "\n");
        if (python) {
            // The file is opened in binary, so json.loads() decodes the bytes itself, byte order
            // mark included. An uncaught exception makes python3 exit with a non-zero status.
            const ProcessResult verdict = run_process(
                "/usr/bin/env",
                {"env", "python3", "-c",
                 "import json,sys; json.loads(open(sys.argv[1],'rb').read())", "statement.json"},
                dir.root);
            EXPECT_EQ(verdict.exit_status == 0, row.python_takes) << verdict.err;
        }
    }
}

TEST(ProvenanceKeysTest, StatementAndCheckDocumentHoldTheManualsKeys) {
    TempDir dir;
    build_example(dir, example_params());
    // Neither FF nor FE can occur in UTF-8, so both names need a name_hex: p\xFF.txt as an input
    // and n\xFE.tsb as the subject. The file system has to allow such names.
    write_text(dir.path("p\xFF.txt"), example_params());
    std::vector<std::string> odd = kExampleCommand;
    odd[5] = "p\xFF.txt";
    ASSERT_EQ(run_process(VENDRAK_BIN, odd, dir.root).exit_status, 0);
    ASSERT_EQ(std::rename(dir.path("network.tsb").c_str(), dir.path("n\xFE.tsb").c_str()), 0);
    // Maps a key's path, such as dependencies[].state, to the JSON types seen there. It gathers
    // over several documents, since optional keys such as internalParameters and metadata are not
    // in each of them.
    std::map<std::string, std::set<std::string>> found;
    const ProcessResult plain = provenance(dir, "n\xFE.tsb", "", odd);
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    collect_keys(json::parse(plain.out), "", found);
    const json dated = json::parse(provenance(dir, "n\xFE.tsb", "86400", odd).out);
    collect_keys(dated, "", found);
    EXPECT_EQ(dated["subject"][0]["annotations"]["name_hex"], hex_of("n\xFE.tsb"));
    // A source and the build times.
    std::vector<std::string> sourced = {"--provenance",
                                        "n\xFE.tsb",
                                        "--build-times",
                                        "--source",
                                        "https://git.example.invalid/m.git",
                                        "--source-commit",
                                        std::string(64, 'c'),
                                        "--"};
    sourced.insert(sourced.end(), odd.begin(), odd.end());
    const ProcessResult with_source = run_tsbinfo(sourced, dir.root);
    ASSERT_EQ(with_source.exit_status, 0) << with_source.err;
    collect_keys(json::parse(with_source.out), "", found);
    expect_manual_keys(found, manual_keys("PROVENANCE STATEMENT"));

    // Checks: holds (with a source); an input the statement lacks; an input
    // missing (the command is not run); the command fails.
    write_text(dir.path("statement.json"), plain.out);
    write_text(dir.path("sourced.json"), with_source.out);
    json lacking = json::parse(plain.out);
    // Entry 1 is fw_main.bin. The command reads it and the list lacks it, which is a difference:
    // exit 1.
    lacking["predicate"]["buildDefinition"]["resolvedDependencies"].erase(1);
    write_text(dir.path("lacking.json"), lacking.dump());
    // The check's document has its own section in the manual; keys left from the statements would
    // not belong to it.
    found.clear();
    // Runs one check, adds the keys of its document to found and gives back the exit status. With
    // exit 2 there must be a document as well: an empty output fails the test, and parse() would
    // throw on it.
    const auto check = [&](const std::string& statement) {
        const ProcessResult result =
            run_tsbinfo({"--json", "--verify", "n\xFE.tsb", "--provenance", statement}, dir.root);
        EXPECT_FALSE(result.out.empty()) << result.err;
        collect_keys(json::parse(result.out), "", found);
        return result.exit_status;
    };
    EXPECT_EQ(check("sourced.json"), 0);
    EXPECT_EQ(check("lacking.json"), 1);
    // The contents are kept in memory and written back after the check, as the next one needs all
    // inputs in place. w.bin stays behind unread.
    const std::string weights = file_text(dir.path("weights.bin"));
    ASSERT_EQ(std::rename(dir.path("weights.bin").c_str(), dir.path("w.bin").c_str()), 0);
    EXPECT_EQ(check("statement.json"), 2);
    write_text(dir.path("weights.bin"), weights);
    // A statement whose inputs are all as recorded, but whose command fails.
    json failing = json::parse(plain.out);
    json& words = failing["predicate"]["buildDefinition"]["externalParameters"]["words"];
    json& words_hex = failing["predicate"]["buildDefinition"]["externalParameters"]["words_hex"];
    words[3] = "-Q";  // no option of Vendrak's: it reads nothing and fails
    // Without the matching hexadecimal entry the statement would be refused for a disagreement and
    // the command would not run.
    words_hex[3] = hex_of("-Q");
    write_text(dir.path("failing.json"), failing.dump());
    EXPECT_EQ(check("failing.json"), 2);
    // The parts of the --verify document keep its keys.
    const std::map<std::string, std::string> verify_keys = manual_keys("VERIFY DOCUMENT");
    // Parts shared with --verify are checked against that section of the manual and taken out, so
    // the last comparison has the provenance keys alone. erase() returns the next position; the
    // loop must not advance the old iterator, which is no longer valid.
    for (auto it = found.begin(); it != found.end();) {
        const std::string& path = it->first;
        // Matches the start of the path up to the dot or brackets, so the key command itself stays
        // in found while the keys below it are taken out.
        const bool nested = path.rfind("damaged.", 0) == 0 || path.rfind("differences[]", 0) == 0 ||
                            path.rfind("command.", 0) == 0;
        if (nested) {
            EXPECT_EQ(verify_keys.count(path), 1u) << path;
            it = found.erase(it);
        } else {
            ++it;
        }
    }
    // operator[] gives an empty set for a path that was not found, which fails the comparison.
    EXPECT_EQ(found["dependencies[].state"], std::set<std::string>{"string"});
    EXPECT_EQ(found["command"], (std::set<std::string>{"null", "object"}));
    EXPECT_EQ(found["dependencies[].error"], (std::set<std::string>{"null", "string"}));
    expect_manual_keys(found, manual_keys("PROVENANCE CHECK DOCUMENT"));
}

}  // namespace
