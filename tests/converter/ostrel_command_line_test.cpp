// The command line of the real Ostrel program: word counts, option handling,
// version line and usage text, each checked byte for byte.
#include <string>
#include <vector>

#include "in_process_run.h"
#include "ostrel_fixture.h"
#include "converter_command.h"

namespace {

// None does not mean that standard error is silent: the text must equal err, which may itself hold
// a message.
enum class Diagnostic { None, Any };

struct RejectCase {
    const char* what;
    // Excludes the program name, which run() puts in front, so eight entries here make the
    // nine-word row.
    std::vector<std::string> args;
    std::string out;  // exact standard output
    std::string err;  // exact standard error, unless err_kind is Any
    Diagnostic err_kind;
};

// The two lengths stand on either side of the limit for -o: with 255 characters a following -v
// still prints the version line, with 256 the run ends in "Parameter Error" without the usage
// text.
const std::string kLong255(255, 'p');
const std::string kLong256(256, 'p');
// Must stay above kRejects, whose rows copy it: namespace-scope objects in one source file are
// initialised in the order they are defined.
const std::string kUsageVerdict = kOstrelUsage + "Parameter Error\n";

// Command lines that never get as far as the input: no output file may appear.
const std::vector<RejectCase> kRejects = {
    {"program name alone", {}, kUsageVerdict, "", Diagnostic::None},
    {"nine words",
     {"-r", "net.txt", "-o", "a", "-o", "b", "-o", "in.lvq"},
     kUsageVerdict,
     "",
     Diagnostic::None},
    {"output of 256 characters",
     {"-o", kLong256, "-r", "net.txt", "in.lvq"},
     "Parameter Error\n",
     "",
     Diagnostic::None},
    {"-l is accepted but has no action",
     {"-r", "net.txt", "-l", "in.lvq"},
     kUsageVerdict,
     "",
     Diagnostic::None},
    {"unknown letter",
     {"-x", "-r", "net.txt", "in.lvq"},
     kUsageVerdict,
     "Ostrel: invalid option -- 'x'\n",
     Diagnostic::None},
    {"-o without its value",
     {"-r", "net.txt", "-o"},
     kUsageVerdict,
     "Ostrel: option requires an argument -- 'o'\n",
     Diagnostic::None},
    {"lone -r",
     {"-r"},
     kUsageVerdict,
     "Ostrel: option requires an argument -- 'r'\n",
     Diagnostic::None},
    {"attached -o value upsets the count",
     {"-oout.bin", "-r", "net.txt", "in.lvq"},
     kUsageVerdict,
     "",
     Diagnostic::None},
    {"input before -r", {"in.lvq", "-r", "net.txt"}, kUsageVerdict, "", Diagnostic::None},
    {"-r without an input", {"-r", "net.txt"}, kUsageVerdict, "", Diagnostic::None},
    {"option after the input",
     {"-r", "net.txt", "in.lvq", "-o", "x.tsb"},
     kUsageVerdict,
     "",
     Diagnostic::None},
    {"two inputs", {"-r", "net.txt", "in.lvq", "in.lvq"}, kUsageVerdict, "", Diagnostic::None},
    {"-- in place of the input",
     {"-r", "net.txt", "--"},
     kUsageVerdict,
     "Ostrel: no network lvq data file\n",
     Diagnostic::None},
    {"no -r",
     {"in.lvq"},
     kUsageVerdict,
     "Ostrel: no network information data file\n",
     Diagnostic::None},
    {"-o only, no -r",
     {"-o", "x.tsb", "in.lvq"},
     kUsageVerdict,
     "Ostrel: no network information data file\n",
     Diagnostic::None},
    // An error met before a version option wins over it.
    {"-l before -V", {"-l", "-V"}, kUsageVerdict, "", Diagnostic::None},
    {"long -o before -v", {"-o", kLong256, "-v"}, "Parameter Error\n", "", Diagnostic::None},
    {"unknown letter before -h",
     {"-x", "-h"},
     kUsageVerdict,
     "Ostrel: invalid option -- 'x'\n",
     Diagnostic::None},
    {"unknown long option",
     {"--helpme", "-r", "net.txt", "in.lvq"},
     kUsageVerdict,
     "Ostrel: unrecognized option '--helpme'\n",
     Diagnostic::None},
    {"long option with a value it does not take",
     {"--help=x", "-r", "net.txt", "in.lvq"},
     kUsageVerdict,
     "Ostrel: option '--help' doesn't allow an argument\n",
     Diagnostic::None},
};

// Each row runs twice, first as a separate process checked against the table, then inside the test
// process checked against what the first run printed. All rows share one working directory, so a
// file left behind by one row would also fail the rows after it.
TEST_F(OstrelTest, RejectedCommandLinesEndWithParameterErrorAndWriteNothing) {
    for (const RejectCase& c : kRejects) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, c.out);
        if (c.err_kind == Diagnostic::Any) {
            // Needed beside the next check: for an empty text find() gives npos and size() - 1
            // wraps round to the same value, so that comparison alone would pass.
            EXPECT_FALSE(r.err.empty());
            // The first newline must also be the last character, which rules out both a second
            // line and an unfinished one.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_FALSE(file_exists(at("network.tsb")));
        EXPECT_FALSE(file_exists(at("x.tsb")));
        EXPECT_FALSE(file_exists(at("out.bin")));
        // The nine-word row names in.lvq as its last -o value, so the input's bytes are compared
        // as well as the absence of new files.
        EXPECT_EQ(read_file(at("in.lvq")), text_bytes(kSmallPackage));

        // The same call in-process: the same lines, through the message sink.
        const InProcessResult own = run_in_process(dir.root, "Ostrel", c.args, run_ostrel_into);
        EXPECT_EQ(own.exit_status, 1);
        EXPECT_EQ(own.out, r.out);
        // Compared with the first run and not with the table, so the two texts must agree even
        // where the table does not fix the wording.
        EXPECT_EQ(own.err, r.err);
        EXPECT_TRUE(own.output.empty());
    }
}

TEST_F(OstrelTest, MessagesNameTheProgramAsItWasInvoked) {
    // The second argument only replaces the first word handed to the program; the binary started
    // is still OSTREL_BIN, so no file called ./conv has to exist.
    const ProcessResult no_input = run({"-r", "net.txt", "--"}, "./conv");
    EXPECT_EQ(no_input.err, "./conv: no network lvq data file\n");
    EXPECT_EQ(no_input.out, kUsageVerdict);

    const ProcessResult no_network = run({"in.lvq"}, "conv");
    EXPECT_EQ(no_network.err, "conv: no network information data file\n");
    // The usage text keeps the fixed name.
    EXPECT_EQ(no_network.out, kUsageVerdict);
}

TEST_F(OstrelTest, VersionOptionsPrintTheVersionLineWhereverTheyStand) {
    // Several rows would be refused or would convert without their version option: "-r net.txt
    // in.lvq" alone writes network.tsb, which is why the missing files are checked below.
    const std::vector<std::vector<std::string>> cases = {
        {"-V"},
        {"-v"},
        {"-h"},
        {"-r", "net.txt", "-V", "in.lvq"},
        {"-o", "x.tsb", "-h"},
        {"-o", kLong255, "-v", "extra", "words"},
        {"--version"},
        {"-r", "net.txt", "--version", "in.lvq"},
    };
    for (const auto& args : cases) {
        // front() needs at least one word, so an empty argument list cannot be added to the cases.
        SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + " words)");
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, kOstrelVersion);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(file_exists(at("network.tsb")));
        EXPECT_FALSE(file_exists(at("x.tsb")));
    }
}

// --help prints the usage text (unlike -h, which prints the version line).
TEST_F(OstrelTest, LongHelpPrintsTheUsageTextAndExitsZero) {
    // The outer temporary vector lives until the loop ends, so the reference to each of its
    // elements stays valid in the body.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"}, {"-o", "x.tsb", "--help", "in.lvq"}}) {
        SCOPED_TRACE(args.size());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_status, 0);
        // Nothing may follow the usage text here, whereas a rejected command line adds "Parameter
        // Error" to it.
        EXPECT_EQ(r.out, kOstrelUsage);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(file_exists(at("network.tsb")));
        EXPECT_FALSE(file_exists(at("x.tsb")));
    }
}

}  // namespace
