#include "inspector_options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "provenance_statement.h"
#include "spdx_expression.h"
#include "text_escape.h"
#include "utf8_text.h"

namespace {

// The name under which standard input is given as a FILE argument.
constexpr char kStandardInputName[] = "-";

// The options of tsbinfo's command line, one bit each in a set of words.
enum Word : unsigned {
    kCheck,
    kJson,
    kExtract,
    kHelp,
    kVersion,
    kForce,
    kDiff,
    kVerify,
    kSbom,
    kPlan,
    kProvenance,
    kTarget,
    kName,
    kSupplier,
    kManufacturer,
    kLicense,
    kSign,
    kKey,
    kDirectory,
    kSource,
    kSourceCommit,
    kBuildTimes,
    kHtml,
    kOutput,
    kWordCount,
};
using Words = uint32_t;

constexpr Words bit(Word word) {
    return Words{1} << word;
}

// The words a command line gave, with their values: the last one of an
// option given twice, every one of a repeatable option.
struct GivenWords {
    Words given = 0;
    std::vector<std::string> values[kWordCount];

    bool has(Word word) const { return (given & bit(word)) != 0; }
    std::string value(Word word) const {
        return values[word].empty() ? std::string() : values[word].back();
    }
};

// A target id as the parameter file takes it: hexadecimal, with or without
// 0x, at most 32 bits. Returns 0, or -1.
int parse_target_id(const std::string& text, uint32_t& id) {
    size_t at = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    if (at == text.size()) {
        return -1;
    }
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > UINT32_MAX) {
            return -1;
        }
    }
    id = static_cast<uint32_t>(value);
    return 0;
}

// The checks of a value as its option is read; again: the option was given
// before. Each returns "" or the reason the value is refused.
using ValueCheck = std::string (*)(const std::string& value, bool again);

std::string extract_dir_value(const std::string& value, bool) {
    return value.empty() ? "--extract needs a directory name" : "";
}

std::string directory_value(const std::string& value, bool) {
    return value.empty() ? "-C needs a directory name" : "";
}

std::string source_value(const std::string& value, bool) {
    return value.empty() ? "--source needs a URI" : "";
}

std::string source_commit_value(const std::string& value, bool) {
    return value.empty() ? "--source-commit needs a git commit" : "";
}

std::string output_value(const std::string& value, bool) {
    return value.empty() ? "-o needs a file name" : "";
}

std::string target_value(const std::string& value, bool) {
    uint32_t id = 0;
    if (parse_target_id(value, id) == 0) {
        return "";
    }
    return "--target takes a target id in hexadecimal, as the parameter file gives it (4, 0x0C, "
           "10 for the weights), not '" +
           escape_text(value) + "'";
}

// What a bill of materials says of the file: each at most once and not
// empty; the organisations' names as UTF-8 text, the licence as an SPDX
// license expression.
std::string sbom_text(const char* name, const std::string& value, bool again) {
    if (again) {
        return std::string(name) + " is given twice";
    }
    if (value.empty()) {
        return std::string(name) + " needs a value";
    }
    return "";
}

std::string name_value(const std::string& value, bool again) {
    return sbom_text("--name", value, again);
}

std::string organisation_value(const char* name, const std::string& value, bool again) {
    std::string error = sbom_text(name, value, again);
    if (error.empty() && utf8_text(value) != value) {
        error = std::string(name) + " is not UTF-8 text";
    }
    return error;
}

std::string supplier_value(const std::string& value, bool again) {
    return organisation_value("--supplier", value, again);
}

std::string manufacturer_value(const std::string& value, bool again) {
    return organisation_value("--manufacturer", value, again);
}

std::string license_value(const std::string& value, bool again) {
    std::string error = sbom_text("--license", value, again);
    if (error.empty() && !is_spdx_expression(value)) {
        error =
            "--license takes an SPDX license expression (MIT, Apache-2.0 OR MIT, "
            "LicenseRef-NAME), not '" +
            escape_text(value) + "'";
    }
    return error;
}

// One option: its long name, its short letter (0: none), whether it takes a
// value and may be given several times, and the check of its value as it is
// read (null: none there).
struct OptionRow {
    Word word;
    const char* name;
    char letter;
    bool takes_value;
    bool repeatable;
    ValueCheck check_value;
};

constexpr OptionRow kOptions[] = {
    {kCheck, "check", 'c', false, false, nullptr},
    {kJson, "json", 'j', false, false, nullptr},
    {kExtract, "extract", 'x', true, false, extract_dir_value},
    {kHelp, "help", 'h', false, false, nullptr},
    {kVersion, "version", 'V', false, false, nullptr},
    {kForce, "force", 0, false, false, nullptr},
    {kDiff, "diff", 0, false, false, nullptr},
    {kVerify, "verify", 0, true, false, nullptr},
    {kSbom, "sbom", 0, false, false, nullptr},
    {kPlan, "plan", 0, false, false, nullptr},
    {kProvenance, "provenance", 0, true, false, nullptr},
    {kTarget, "target", 0, true, false, target_value},
    {kName, "name", 0, true, false, name_value},
    {kSupplier, "supplier", 0, true, false, supplier_value},
    {kManufacturer, "manufacturer", 0, true, false, manufacturer_value},
    {kLicense, "license", 0, true, false, license_value},
    {kSign, "sign", 0, true, false, nullptr},
    {kKey, "key", 0, true, true, nullptr},
    {kDirectory, "directory", 'C', true, false, directory_value},
    {kSource, "source", 0, true, false, source_value},
    {kSourceCommit, "source-commit", 0, true, false, source_commit_value},
    {kBuildTimes, "build-times", 0, false, false, nullptr},
    {kHtml, "html", 0, false, false, nullptr},
    {kOutput, "output", 'o', true, false, output_value},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// The rows stand in the order of their words, so that a word finds its row.
constexpr bool rows_in_word_order() {
    for (size_t i = 0; i < kOptionCount; ++i) {
        if (kOptions[i].word != i) {
            return false;
        }
    }
    return kOptionCount == kWordCount;
}
static_assert(rows_in_word_order());

// getopt's code of an option: its letter, or a number above every letter.
int option_code(const OptionRow& row) {
    return row.letter != 0 ? row.letter : 256 + static_cast<int>(row.word);
}

// What operands a mode takes.
enum class Operands {
    Files,             // FILE...
    TwoFiles,          // FILE_A FILE_B
    PageFile,          // FILE, the one a page is made of
    OneFile,           // FILE
    Command,           // -- COMMAND...
    FileAndCommand,    // its option's FILE, then -- COMMAND...
    FileAndStatement,  // --verify FILE --provenance STATEMENT, nothing else
};

// The words that choose a mode or belong to the runs of each FILE, in the
// order a mode that does not take them names them; kWordCount ends a list.
constexpr Word kConflictOrder[] = {kDiff,  kVerify,  kSbom,  kProvenance, kCheck,
                                   kExtract, kForce, kTarget, kWordCount};
// The same for a page: every other mode's word and the options of the
// reports it stands in for.
constexpr Word kPageConflictOrder[] = {kJson,       kExtract, kSbom,   kVerify, kPlan,
                                       kProvenance, kForce,   kTarget, kCheck,  kWordCount};

// One mode: the words that choose it, the options it takes beside them and
// its operands. The first row whose words are all given is the mode; the
// last, chosen by none, runs each FILE.
struct ModeRow {
    InspectorMode mode;
    const char* name;      // the mode as the messages of its operands name it
    Words chosen_by;
    Words allows;
    Operands operands;
    const char* synopsis;  // a mode that runs a command: its usage line
    const char* refuser;   // the mode as it refuses another mode's word
    const Word* conflicts;  // the words it refuses, in the order it names them
};

// The page modes come first: --html with another mode's word is refused as
// a page's, once the options that belong to that other mode are judged.
constexpr ModeRow kModes[] = {
    {InspectorMode::HtmlDiff, "--diff", bit(kHtml) | bit(kDiff), bit(kOutput), Operands::TwoFiles,
     nullptr, "--html", kPageConflictOrder},
    {InspectorMode::Html, "--html", bit(kHtml), bit(kCheck) | bit(kOutput), Operands::PageFile,
     nullptr, "--html", kPageConflictOrder},
    {InspectorMode::Plan, "--plan", bit(kPlan), bit(kJson) | bit(kDirectory), Operands::Command,
     "tsbinfo --plan [--json] -- COMMAND...", "--plan", kConflictOrder},
    {InspectorMode::ProvenanceCheck, "--verify --provenance", bit(kVerify) | bit(kProvenance),
     bit(kJson) | bit(kDirectory) | bit(kKey), Operands::FileAndStatement, nullptr,
     "--verify --provenance", kConflictOrder},
    {InspectorMode::Provenance, "--provenance", bit(kProvenance),
     bit(kJson) | bit(kDirectory) | bit(kSign) | bit(kSource) | bit(kSourceCommit) |
         bit(kBuildTimes),
     Operands::FileAndCommand, "tsbinfo --provenance FILE -- COMMAND...", "--provenance",
     kConflictOrder},
    {InspectorMode::Verify, "--verify", bit(kVerify), bit(kJson) | bit(kDirectory),
     Operands::FileAndCommand, "tsbinfo --verify FILE -- COMMAND...", "--verify",
     kConflictOrder},
    {InspectorMode::Sbom, "--sbom", bit(kSbom),
     bit(kJson) | bit(kName) | bit(kSupplier) | bit(kManufacturer) | bit(kLicense),
     Operands::OneFile, nullptr, "--sbom", kConflictOrder},
    {InspectorMode::Diff, "--diff", bit(kDiff), bit(kJson), Operands::TwoFiles, nullptr, "--diff",
     kConflictOrder},
    {InspectorMode::Files, "", 0,
     bit(kJson) | bit(kCheck) | bit(kExtract) | bit(kForce) | bit(kTarget), Operands::Files,
     nullptr, "", kConflictOrder},
};

// The options that belong to some modes only, in the order they are judged,
// before the mode's own words and operands: each with the message when it is
// given with another mode, and when its value is empty (null: refused as it
// is read). The options of a bill of materials are judged by the --sbom word
// alone (needs_word), so that with another mode's word the conflict of the
// two modes is what is reported.
struct OptionRule {
    Word word;
    const char* refusal;
    const char* empty;
    Word needs_word;  // kWordCount: the mode must allow the option
};

constexpr OptionRule kOptionRules[] = {
    {kName, "--name is only for --sbom", nullptr, kSbom},
    {kSupplier, "--supplier is only for --sbom", nullptr, kSbom},
    {kManufacturer, "--manufacturer is only for --sbom", nullptr, kSbom},
    {kLicense, "--license is only for --sbom", nullptr, kSbom},
    {kSign, "--sign goes only with --provenance FILE -- COMMAND", "--sign needs a key file name",
     kWordCount},
    {kKey, "--key goes only with --verify FILE --provenance ENVELOPE",
     "--key needs a key file name", kWordCount},
    {kDirectory,
     "-C goes only with --verify, --plan or --provenance: the folder the command runs in",
     nullptr, kWordCount},
    {kSource, "--source goes only with --provenance FILE -- COMMAND (making a statement)",
     nullptr, kWordCount},
    {kSourceCommit,
     "--source-commit goes only with --provenance FILE -- COMMAND (making a statement)", nullptr,
     kWordCount},
    {kBuildTimes,
     "--build-times goes only with --provenance FILE -- COMMAND (making a statement)", nullptr,
     kWordCount},
};

// The options judged once the source's values are: the page's file.
constexpr OptionRule kPageOptionRules[] = {
    {kOutput, "-o goes only with --html: the page's file", nullptr, kHtml},
};

// The mode the words choose; the words in ignored choose nothing.
const ModeRow& chosen_mode(const GivenWords& words, Words ignored = 0) {
    const Words given = words.given & ~ignored;
    for (const ModeRow& row : kModes) {
        if ((given & row.chosen_by) == row.chosen_by) {
            return row;
        }
    }
    return kModes[sizeof kModes / sizeof kModes[0] - 1];
}

// When word gives a value to a long option that takes none (getopt's optopt
// is then that option's code, and word reads "--NAME=..." with NAME the
// option's name or an abbreviation of it): the option's full name; else null.
const char* valued_flag(int code, const char* word) {
    const char* equals = std::strchr(word, '=');
    if (code == 0 || std::strncmp(word, "--", 2) != 0 || equals == nullptr) {
        return nullptr;
    }
    const size_t length = static_cast<size_t>(equals - word) - 2;
    for (const OptionRow& row : kOptions) {
        if (option_code(row) == code && !row.takes_value &&
            std::strncmp(row.name, word + 2, length) == 0) {
            return row.name;
        }
    }
    return nullptr;
}

// Reads the options into words; the operands are left from optind on.
// Returns 0, or -1 with the reason in error.
int read_words(int argc, char** argv, GivenWords& words, std::string& error) {
    struct option long_options[kOptionCount + 1] = {};
    std::string letters = ":";
    for (size_t i = 0; i < kOptionCount; ++i) {
        const OptionRow& row = kOptions[i];
        long_options[i] = {row.name, row.takes_value ? required_argument : no_argument, nullptr,
                           option_code(row)};
        if (row.letter != 0) {
            letters += row.letter;
            letters += row.takes_value ? ":" : "";
        }
    }
    opterr = 0;  // the messages are ours, in one style
    for (;;) {
        const int code = getopt_long(argc, argv, letters.c_str(), long_options, nullptr);
        if (code == -1) {
            return 0;
        }
        if (code == ':') {
            error = "option '" + escape_text(argv[optind - 1]) + "' needs a value";
            return -1;
        }
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : kOptions) {
            row = option_code(candidate) == code ? &candidate : row;
        }
        if (row == nullptr) {
            if (const char* name = valued_flag(optopt, argv[optind - 1])) {
                error = std::string("option '--") + name + "' takes no value, but '" +
                        escape_text(argv[optind - 1]) + "' gives one";
            } else if (optopt != 0) {
                error = "unknown option '-" +
                        escape_text(std::string(1, static_cast<char>(optopt))) + "'";
            } else {
                error = "unknown option '" + escape_text(argv[optind - 1]) + "'";
            }
            return -1;
        }
        const std::string value = row->takes_value ? optarg : "";
        if (row->check_value != nullptr) {
            error = row->check_value(value, words.has(row->word));
            if (!error.empty()) {
                return -1;
            }
        }
        std::vector<std::string>& values = words.values[row->word];
        if (!row->repeatable) {
            values.clear();
        }
        values.push_back(value);
        words.given |= bit(row->word);
    }
}

// The options that belong to some modes only, judged by rules. Returns 0,
// or -1 with the reason in error.
template <size_t kCount>
int mode_options(const GivenWords& words, const ModeRow& mode, const OptionRule (&rules)[kCount],
                 std::string& error) {
    for (const OptionRule& rule : rules) {
        if (!words.has(rule.word)) {
            continue;
        }
        const bool allowed = rule.needs_word != kWordCount ? words.has(rule.needs_word)
                                                           : (mode.allows & bit(rule.word)) != 0;
        for (const std::string& value : words.values[rule.word]) {
            if (rule.empty != nullptr && value.empty()) {
                error = rule.empty;
                return -1;
            }
            if (!allowed) {
                error = rule.refusal;
                return -1;
            }
        }
    }
    return 0;
}

// The source --provenance records: a URI in UTF-8 text and a git commit,
// both or neither. Returns 0, or -1 with the reason in error.
int source_values(const GivenWords& words, std::string& error) {
    const std::string uri = words.value(kSource);
    const std::string commit = words.value(kSourceCommit);
    if (uri.empty() != commit.empty()) {
        error = "--source URI and --source-commit SHA go together";
        return -1;
    }
    if (!commit.empty() && !is_git_commit(commit)) {
        error =
            "--source-commit takes a git commit (40 or 64 lower-case hexadecimal digits), "
            "not '" +
            utf8_text(commit) + "'";
        return -1;
    }
    if (utf8_text(uri) != uri) {
        error = "--source takes a URI in UTF-8 text";
        return -1;
    }
    return 0;
}

// The words after the "--" that ended the options, into words; operands is
// set to the number of words before that "--" that are not options. Returns
// 0, or -1 when the options did not end at a "--".
int words_after_separator(int argc, char** argv, const std::vector<char*>& given,
                          std::vector<std::string>& words, long& operands) {
    // The "--" the parser stopped at is the same word (the same pointer) in
    // the words as given; what follows it there is the command.
    const auto separator = optind >= 1 && optind <= argc && std::strcmp(argv[optind - 1], "--") == 0
                               ? std::find(given.begin(), given.end(), argv[optind - 1])
                               : given.end();
    if (separator == given.end()) {
        return -1;
    }
    operands = (argc - optind) - (given.end() - separator - 1);
    words.assign(separator + 1, given.end());
    return 0;
}

// A mode's operands into options. Returns 0, or -1 with the reason in error.
int mode_operands(int argc, char** argv, const std::vector<char*>& given, const ModeRow& mode,
                  const GivenWords& words, InspectorOptions& options, std::string& error) {
    const std::string name = mode.name;
    switch (mode.operands) {
        case Operands::Files:
            if (optind == argc) {
                error = "no file given";
                return -1;
            }
            options.files.assign(argv + optind, argv + argc);
            if (std::count(options.files.begin(), options.files.end(), kStandardInputName) > 1) {
                error = "standard input ('-') can be read only once";
                return -1;
            }
            return 0;
        case Operands::TwoFiles:
            if (argc - optind != 2) {
                error = name + " takes two files";
                return -1;
            }
            options.diff_a = argv[optind];
            options.diff_b = argv[optind + 1];
            if (options.diff_a == kStandardInputName && options.diff_b == kStandardInputName) {
                error = name + " reads standard input for one of its files only";
                return -1;
            }
            return 0;
        case Operands::PageFile:
            if (optind == argc) {
                error = "no file given";
                return -1;
            }
            if (argc - optind != 1) {
                error = name + " takes one FILE (two with --diff)";
                return -1;
            }
            options.files.assign(1, argv[optind]);
            return 0;
        case Operands::OneFile:
            if (argc - optind != 1) {
                error = name + " takes one FILE";
                return -1;
            }
            options.files.assign(1, argv[optind]);
            return 0;
        case Operands::FileAndStatement:
            options.built_file = words.value(kVerify);
            options.statement = words.value(kProvenance);
            if (options.built_file.empty() || options.statement.empty()) {
                error = name + " needs two file names: FILE and STATEMENT";
                return -1;
            }
            if (optind != argc) {
                error = name + " takes FILE and STATEMENT only, no command: the statement holds it";
                return -1;
            }
            return 0;
        case Operands::FileAndCommand:
            options.built_file = words.value(mode.mode == InspectorMode::Verify ? kVerify : kProvenance);
            if (options.built_file.empty()) {
                error = name + " needs a file name";
                return -1;
            }
            if (options.built_file == kStandardInputName) {
                error = name + " reads FILE by name, not from standard input";
                return -1;
            }
            break;
        case Operands::Command:
            break;
    }
    long operands = 0;
    if (words_after_separator(argc, argv, given, options.command, operands) != 0 ||
        (operands == 0 && options.command.empty())) {
        error = name + " needs the command after '--': " + mode.synopsis;
        return -1;
    }
    if (operands != 0) {
        error = mode.operands == Operands::Command
                    ? name + " takes no FILE, only the command after '--'"
                    : name + " takes one FILE, and the command after '--'";
        return -1;
    }
    return 0;
}

}  // namespace

int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error) {
    // The words as given: the parser reorders argv, and a mode that runs a
    // command takes every word after its "--" as the command, whatever it
    // looks like.
    const std::vector<char*> given(argv, argv + argc);
    GivenWords words;
    if (read_words(argc, argv, words, error) != 0) {
        return -1;
    }
    options.help = words.has(kHelp);
    options.version = words.has(kVersion);
    if (options.help || options.version) {
        return 0;
    }
    // The options of another mode are judged by that mode even with --html,
    // which then refuses the mode.
    const ModeRow& mode = chosen_mode(words);
    if (mode_options(words, chosen_mode(words, bit(kHtml)), kOptionRules, error) != 0 ||
        source_values(words, error) != 0 ||
        mode_options(words, mode, kPageOptionRules, error) != 0) {
        return -1;
    }
    for (const Word* word = mode.conflicts; *word != kWordCount; ++word) {
        if (words.has(*word) && ((mode.chosen_by | mode.allows) & bit(*word)) == 0) {
            error = std::string(mode.refuser) + " cannot be combined with --" + kOptions[*word].name;
            return -1;
        }
    }
    options.mode = mode.mode;
    options.check = words.has(kCheck);
    options.json = words.has(kJson);
    options.extract_dir = words.value(kExtract);
    options.force = words.has(kForce);
    if (words.has(kTarget)) {
        uint32_t id = 0;
        parse_target_id(words.value(kTarget), id);
        options.target = id;
    }
    options.sbom_name = words.value(kName);
    options.supplier = words.value(kSupplier);
    options.manufacturer = words.value(kManufacturer);
    options.license = words.value(kLicense);
    options.directory = words.value(kDirectory);
    options.signing_key = words.value(kSign);
    options.public_keys = words.values[kKey];
    options.source_uri = words.value(kSource);
    options.source_commit = words.value(kSourceCommit);
    options.build_times = words.has(kBuildTimes);
    if (words.has(kOutput)) {
        options.page_file = words.value(kOutput);
    }
    if (mode_operands(argc, argv, given, mode, words, options, error) != 0) {
        return -1;
    }
    // What the runs of a bill of materials and of each FILE take beyond their
    // operands.
    if (options.mode == InspectorMode::Sbom && options.files[0] == kStandardInputName &&
        options.sbom_name.empty()) {
        error = "--sbom - needs --name NAME: standard input has no name";
        return -1;
    }
    if (options.mode == InspectorMode::Files) {
        const bool extract = !options.extract_dir.empty();
        if (extract && options.files.size() > 1) {
            error = "--extract takes one FILE";
            return -1;
        }
        if (options.json && extract) {
            error = "--json and --extract cannot be combined";
            return -1;
        }
        if (options.force && !extract) {
            error = "--force goes only with --extract";
            return -1;
        }
        if (options.target && !extract) {
            error = "--target goes only with --extract";
            return -1;
        }
    }
    return 0;
}

void print_inspector_usage(FILE* out) {
    std::fputs(
        "Usage: tsbinfo [OPTION]... FILE...\n"
        "  or:  tsbinfo --diff [--json] FILE_A FILE_B\n"
        "  or:  tsbinfo --html [--check] [-o PAGE] FILE\n"
        "  or:  tsbinfo --html --diff [-o PAGE] FILE_A FILE_B\n"
        "  or:  tsbinfo [-C DIR] --verify FILE [--json] -- COMMAND...\n"
        "  or:  tsbinfo --sbom FILE\n"
        "  or:  tsbinfo [-C DIR] --plan [--json] -- COMMAND...\n"
        "  or:  tsbinfo [-C DIR] --provenance FILE [--sign KEY] [--json] [--source URI\n"
        "               --source-commit SHA] [--build-times] -- COMMAND...\n"
        "  or:  tsbinfo [-C DIR] --verify FILE --provenance STATEMENT [--key PUBLIC]...\n"
        "               [--json]\n"
        "Shows, checks or unpacks a .tsb download file, or a plain package file\n"
        "(.lvq). Several files are shown one after the other; - reads standard input.\n"
        "\n"
        "  -c, --check         check every rule the packager keeps; one line per fault\n"
        "  -j, --json          print the report (and the check) as one JSON document\n"
        "  -x, --extract DIR   write the images, package file, trailer members and a\n"
        "                      parameter file into DIR and print the rebuild commands\n"
        "      --force         let --extract replace files that exist in DIR\n"
        "      --target ID     with --extract: write only the image of target ID, in hex\n"
        "                      as the parameter file gives it (4, 0x0C, 10: the weights)\n"
        "      --diff          compare two files by their contents: one line per\n"
        "                      difference; exit 0 same, 1 different, 2 trouble\n"
        "      --html          print one self-contained HTML page of FILE (with --diff:\n"
        "                      of FILE_A and FILE_B): its packages drawn to scale, its\n"
        "                      tables and the check's verdict\n"
        "  -o, --output PAGE   with --html: write the page to PAGE, whole or not at all\n"
        "      --verify FILE   run COMMAND (a Vendrak or Ostrel command line) in memory\n"
        "                      and compare what it makes with FILE as --diff does;\n"
        "                      exit 0 made by it, 1 different, 2 trouble\n"
        "      --sbom          print a CycloneDX 1.5 bill of materials (JSON) of FILE:\n"
        "                      the file, its images, weights and trailer members\n"
        "      --name NAME     with --sbom: the file's name in it (FILE's last path\n"
        "                      component otherwise; standard input needs one)\n"
        "      --supplier NAME, --manufacturer NAME\n"
        "                      with --sbom: the organisations to name in it\n"
        "      --license EXPRESSION\n"
        "                      with --sbom: the file's licence, an SPDX expression\n"
        "      --plan          run COMMAND in memory and show the report (--json: the\n"
        "                      document) of the file it would make, writing nothing;\n"
        "                      exit 2 when the command fails\n"
        "      --provenance FILE\n"
        "                      verify FILE as --verify does and print its provenance\n"
        "                      statement (in-toto, SLSA Provenance v1): the command and\n"
        "                      the SHA-256 of FILE and of every file the command read;\n"
        "                      with --verify FILE: check a stored STATEMENT, its inputs\n"
        "                      and its command; exit 0 all hold, 1 something\n"
        "                      differs, 2 the check could not be made\n"
        "      --sign KEY      with --provenance FILE: print the statement in a DSSE\n"
        "                      envelope signed with KEY (Ed25519 or ECDSA P-256, PEM)\n"
        "      --key PUBLIC    with --verify --provenance: take a signed envelope whose\n"
        "                      signature holds for PUBLIC (a PEM public key; repeatable)\n"
        "      --source URI, --source-commit SHA\n"
        "                      with --provenance: record the source the inputs come\n"
        "                      from, a repository and its git commit\n"
        "      --build-times   with --provenance: record the real start and end times\n"
        "                      (the statement is then not reproducible)\n"
        "  -C, --directory DIR run COMMAND, and read the statement's inputs, in DIR;\n"
        "                      FILE and STATEMENT are named from the current folder\n"
        "  -h, --help          show this help\n"
        "  -V, --version       show the version\n"
        "\n"
        "Exit status: 0 sound (or shown), 1 unsound or unreadable, or a failure to\n"
        "write; 2 bad command line, or a file that cannot be opened or read. Of\n"
        "several files, the worst.\n",
        out);
}

void print_inspector_version(FILE* out) {
    std::fprintf(out, "tsbinfo version: %s\n", kTsbinfoVersion);
}
