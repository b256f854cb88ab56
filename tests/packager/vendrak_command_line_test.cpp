// The Vendrak command line, run as a process: every ending of the option
// step, byte for byte on both streams and the exit status.

#include <gtest/gtest.h>

#include "in_process_run.h"
#include "package_expectation.h"
#include "vendrak_run.h"
#include "packager_command.h"

namespace {

// Runs the Vendrak program in fresh scratch directories and compares stdout, stderr and exit
// status exactly, mostly for calls that stop before a package is made. A table of endings drives
// the first test, which repeats each call through run_in_process so that the process and the
// in-process steps must agree. The remaining tests vary argv0, build a minimal package set and
// push option values to their longest. CommandFixture supplies the inputs, and fixture_packages
// gives the bytes expected from them.
const Bytes kFirmware = pattern_bytes(100, 7);

// A directory with a one-image parameter file, its image and the network file.
struct CommandFixture {
    TempDir dir;
    CommandFixture() {
        write_file(dir.path("fw.bin"), kFirmware);
        write_text(dir.path("params.txt"), image_section("4", "fw.bin", "0x1000", "FW-1"));
        put_network_info(dir);
    }
};

// The one package that the fixture's parameter file makes.
Bytes fixture_packages(const std::string& packet_version) {
    // The block repeats target 4, address 0x1000 and version FW-1 from the section that
    // CommandFixture writes, so the two must be changed together.
    return expected_tsb_packages({expected_first_package(
        1, 1, packet_version, {expected_block(4, 0x1000, "FW-1", kFirmware)})});
}

// One row of the table. The words leave out argv0, and both streams are compared whole, so an
// empty string demands silence on that stream.
struct EndingCase {
    const char* name;
    std::vector<std::string> words;
    int exit_status;
    std::string out;
    std::string err;  // exact standard error
};

// Defined ahead of kEndings because namespace-scope objects in one file are initialised in order
// of definition, and the table copies this string while it is built.
const std::string kParameterError = "Parameter Error\n";

// A call refused for its word count prints the usage text and Parameter Error but nothing on
// stderr. For example, -rnetwork_info.txt counts as two words, so with params.txt three are
// reckoned where two were given. Overlong values give Parameter Error without the usage text;
// their lengths, 256 and 17, are one above the 255 and 16 that
// LongestValuesAreAcceptedAndLastValueWins passes. Requests for help or version exit with 0, even
// a lone -h that also draws a complaint about its missing argument.
const std::vector<EndingCase> kEndings = {
    {"program name alone", {}, 1, kUsageText + kParameterError, ""},
    {"eight words, checked before any option",
     {"-V", "-r", "network_info.txt", "-o", "x", "-v", "y", "params.txt"},
     1,
     kUsageText + kParameterError,
     ""},
    {"output prefix of 256 characters",
     {"-o", std::string(256, 'p'), "-r", "network_info.txt", "params.txt"},
     1,
     kParameterError,
     ""},
    {"packet version of 17 characters",
     {"-v", std::string(17, 'v'), "-r", "network_info.txt", "params.txt"},
     1,
     kParameterError,
     ""},
    {"parameter file before the options",
     {"params.txt", "-r", "network_info.txt"},
     1,
     kUsageText + kParameterError,
     ""},
    {"value joined to its option upsets the count",
     {"-rnetwork_info.txt", "params.txt"},
     1,
     kUsageText + kParameterError,
     ""},
    {"no word left for the parameter file",
     {"-r", "network_info.txt", "--"},
     1,
     kUsageText + kParameterError,
     "Vendrak: no parameter file\n"},
    {"no -r",
     {"params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: no network information file\n"},
    {"empty -r value",
     {"-r", "", "params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: no network information file\n"},
    {"-h with its word", {"-h", "anything"}, 0, kUsageText, ""},
    {"-h with its word after other options",
     {"-r", "network_info.txt", "-h", "x", "params.txt"},
     0,
     kUsageText,
     ""},
    {"-l", {"-l"}, 0, kUsageText, ""},
    {"lone trailing -h", {"-h"}, 0, kUsageText, "Vendrak: option requires an argument -- 'h'\n"},
    {"-V", {"-V"}, 0, kVersionText, ""},
    {"-V after -o", {"-o", "out", "-V"}, 0, kVersionText, ""},
    {"--help", {"--help"}, 0, kUsageText, ""},
    {"--version", {"--version"}, 0, kVersionText, ""},
    {"--help after other options",
     {"-r", "network_info.txt", "--help", "params.txt"},
     0,
     kUsageText,
     ""},
    // The option parser's own reports, in the C library's words.
    {"unknown long option",
     {"--helpme", "params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: unrecognized option '--helpme'\n"},
    {"long option with a value it does not take",
     {"--vers=1", "params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: option '--version' doesn't allow an argument\n"},
    {"long option that names none",
     {"--=x", "params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: option '--=x' is ambiguous; possibilities: '--help' '--version'\n"},
    {"unrecognised option",
     {"-x", "params.txt"},
     1,
     kUsageText + kParameterError,
     "Vendrak: invalid option -- 'x'\n"},
    {"-o without its value",
     {"-r", "network_info.txt", "-o"},
     1,
     kUsageText + kParameterError,
     "Vendrak: option requires an argument -- 'o'\n"},
    {"-v without its value",
     {"-r", "network_info.txt", "-v"},
     1,
     kUsageText + kParameterError,
     "Vendrak: option requires an argument -- 'v'\n"},
    {"-r without its value",
     {"-r"},
     1,
     kUsageText + kParameterError,
     "Vendrak: option requires an argument -- 'r'\n"},
};

TEST(VendrakCommandLine, EveryEndingOfTheOptionStep) {
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.name);
        // Each row gets a new directory, so a network.tsb found below cannot come from an earlier
        // row.
        CommandFixture fixture;
        const ProcessResult result = run_vendrak(fixture.dir, c.words);
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(file_exists(fixture.dir.path("network.tsb")));

        // The same call in-process: the same lines, through the message sink.
        const InProcessResult own =
            run_in_process(fixture.dir.root, "Vendrak", c.words, run_vendrak_steps_into);
        EXPECT_EQ(own.exit_status, c.exit_status);
        EXPECT_EQ(own.out, c.out);
        EXPECT_EQ(own.err, c.err);
        // The in-process run hands its package bytes back in memory, and none may exist when the
        // option step ends the run.
        EXPECT_TRUE(own.output.empty());
        EXPECT_FALSE(file_exists(fixture.dir.path("network.tsb")));
    }
}

TEST(VendrakCommandLine, DiagnosticsNameTheProgramAsInvoked) {
    CommandFixture fixture;
    // Here argv0 differs from the real path of the binary, and the whole string is expected back,
    // directories included.
    ProcessResult result = run_vendrak(fixture.dir, {"params.txt"}, "./tools/pack");
    EXPECT_EQ(result.err, "./tools/pack: no network information file\n");
    EXPECT_EQ(result.out, kUsageText + kParameterError);

    result = run_vendrak(fixture.dir, {"-r", "network_info.txt", "--"}, "pk");
    EXPECT_EQ(result.err, "pk: no parameter file\n");

    // The usage text keeps the fixed program name.
    result = run_vendrak(fixture.dir, {"-z"}, "pk");
    EXPECT_EQ(result.err, "pk: invalid option -- 'z'\n");
    EXPECT_EQ(result.out, kUsageText + kParameterError);
}

TEST(VendrakCommandLine, MinimalCommandWritesNetworkTsb) {
    CommandFixture fixture;
    write_text(fixture.dir.path("network.tsb"), "an older file that must be replaced");
    const ProcessResult result = run_vendrak(fixture.dir, {"-r", "network_info.txt", "params.txt"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kNotIncluded + kLoaderNotice);
    const Bytes tsb = read_file(fixture.dir.path("network.tsb"));
    const Bytes expected = fixture_packages("");
    // Strictly greater, because a trailer follows the packages; the comparison below stops where
    // the packages end.
    ASSERT_GT(tsb.size(), expected.size());
    EXPECT_EQ(slice(tsb, 0, expected.size()), expected);

    // In-process: the same bytes into memory, the same messages through the
    // sink, and the file on disk left alone.
    const InProcessResult own =
        run_in_process(fixture.dir.root, "Vendrak", {"-r", "network_info.txt", "params.txt"},
                       run_vendrak_steps_into);
    EXPECT_EQ(own.exit_status, 0);
    EXPECT_EQ(own.out, "");
    EXPECT_EQ(own.err, kNotIncluded + kLoaderNotice);
    // This covers the trailer too, so two runs over the same input must yield identical trailer
    // bytes.
    EXPECT_EQ(own.output, tsb);
    EXPECT_EQ(read_file(fixture.dir.path("network.tsb")), tsb);
}

TEST(VendrakCommandLine, LongestValuesAreAcceptedAndLastValueWins) {
    CommandFixture fixture;
    // 255 characters naming a file in the working directory.
    std::string prefix;
    // Each pass adds two characters, so 126 passes stop at exactly 252 and the final "out" brings
    // the total to 255. The "./" steps stay in the working directory, so the file is still
    // out.tsb.
    while (prefix.size() < 252) {
        prefix += "./";
    }
    prefix += "out";
    ASSERT_EQ(prefix.size(), 255u);
    const std::string version16 = "0123456789ABCDEF";

    ProcessResult result = run_vendrak(
        fixture.dir, {"-o", prefix, "-v", version16, "-r", "network_info.txt", "params.txt"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    Bytes expected = fixture_packages(version16);
    // The limit applies to the prefix alone: with .tsb appended the name has 259 characters.
    EXPECT_EQ(slice(read_file(fixture.dir.path("out.tsb")), 0, expected.size()), expected);

    // A repeated -v replaces the earlier value completely; a joined value
    // counts two words, and a word between the options and the parameter file
    // makes up for it and is ignored.
    result = run_vendrak(
        fixture.dir, {"-v", version16, "-v", "v2", "-rnetwork_info.txt", "ignored", "params.txt"});
    // Seven words were given, one fewer than the eight that the table of endings expects to be
    // refused.
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    // The second value is 14 characters shorter than the first, so any remainder of the first
    // would show in the version bytes.
    expected = fixture_packages("v2");
    EXPECT_EQ(slice(read_file(fixture.dir.path("network.tsb")), 0, expected.size()), expected);
}

}  // namespace
