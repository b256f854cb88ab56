// The parameter-file reader: what it stores from real files (through the
// library), and every diagnostic of the real Vendrak program.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "parameter_file.h"
#include "vendrak_run.h"

namespace {

struct ExpectedEntry {
    uint32_t target_id;
    std::string file_name;
    uint32_t target_addr;
    std::string version_str;
};

// Reads text as a parameter file and returns its status and entry table.
RunStatus read_text(const std::string& text, ImageEntryTable& entries) {
    // The reader is called in this process rather than through the program, so the tests can look
    // at the filled table directly.
    TempDir dir;
    write_text(dir.path("params.txt"), text);
    return read_parameter_file(dir.path("params.txt").c_str(), entries);
}

// Compares every slot of the table, not just the listed ones: a slot past the end of expected must
// be all zero and empty, so an entry stored by mistake fails the test. The list must not be longer
// than kImageEntryCount, because rows beyond that are not compared.
void expect_entries(const ImageEntry* entries, const std::vector<ExpectedEntry>& expected) {
    for (size_t i = 0; i < kImageEntryCount; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const ExpectedEntry want = i < expected.size() ? expected[i] : ExpectedEntry{0, "", 0, ""};
        EXPECT_EQ(entries[i].target_id, want.target_id);
        // Wrapping the stored name in std::string compares the characters up to the first NUL.
        EXPECT_EQ(std::string(entries[i].file_name), want.file_name);
        EXPECT_EQ(entries[i].target_addr, want.target_addr);
        EXPECT_EQ(std::string(entries[i].version_str), want.version_str);
    }
}

// One whole parameter file and the entries it must give, listed from slot 0; name only labels a
// failure.
struct ReadCase {
    const char* name;
    std::string text;
    std::vector<ExpectedEntry> entries;
};

// Numbers are hexadecimal even without a prefix, so "10" is stored as 16. Key words are tried in a
// fixed order, not left to right: "version_str: file_name" sets file_name, because that key is
// tried before version_str. The value starts after the line's first colon, which is why "name_is:
// file_name: x" stores "file_name: x". In the last case, '#' and 254 dashes fill a 255-character
// piece, so "target_id: 5" opens the next piece and is no longer part of the comment.
const std::vector<ReadCase> kReadCases = {
    {"all keys, no final line break",
     "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw.bin\ntarget_addr: 0x00100000\nversion_str: V1",
     {{4, "fw.bin", 0x100000, "V1"}}},
    {"carriage returns end lines like line feeds",
     "[IMAGE_FILE]\r\ntarget_id: 0x10\r\nfile_name: w.bin\r\n",
     {{16, "w.bin", 0, ""}}},
    {"keys in any order, the last value wins, blanks around the value",
     "[IMAGE_FILE]\nversion_str:\tA\ntarget_addr:0x20\ntarget_id: 8\ntarget_id: 9\n"
     "file_name: a\nfile_name:  b c  \n",
     {{9, "b c  ", 0x20, "A"}}},
    {"hexadecimal values: decimal-looking, prefixed, trailing text, no digits",
     "[IMAGE_FILE]\ntarget_id: 10\ntarget_addr: 0XfF # remark\n"
     "[IMAGE_FILE]\ntarget_id: 16\ntarget_addr: zz\n",
     {{16, "", 0xff, ""}, {0x16, "", 0, ""}}},
    {"low 32 bits of a long hexadecimal value",
     "[IMAGE_FILE]\ntarget_addr: 0x123456789\n",
     {{0, "", 0x23456789, ""}}},
    {"the first key word found anywhere in the line decides",
     "[IMAGE_FILE]\nfile_name: my_target_id.bin\ntarget_address: 40\nversion_str: file_name\n",
     {{0, "file_name", 0x40, ""}}},
    {"text after a text value belongs to it; version cut to 16 characters",
     "[IMAGE_FILE]\nfile_name: fw.bin # main\nversion_str: 0123456789ABCDEFGH\n",
     {{0, "fw.bin # main", 0, "0123456789ABCDEF"}}},
    {"keys outside image sections are ignored, comments and blank lines too",
     "colour: red\n# comment\n\n \t \n[]\ntarget_id: 4\n[image_file]\nsize: 3\n"
     "[IMAGE_FILE] \t\nname_is: file_name: x\n[OTHER]\ntarget_id: 8\n",
     {{0, "file_name: x", 0, ""}}},
    {"text around the section name that still closes with it",
     "[x[IMAGE_FILE]\ntarget_id: 4\n",
     {{4, "", 0, ""}}},
    {"the second piece of a long line is judged on its own",
     "[IMAGE_FILE]\n#" + std::string(254, '-') + "target_id: 5\n",
     {{5, "", 0, ""}}},
};

TEST(ParameterFileRead, StoresWhatTheSectionsSay) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // A new table for each case keeps values of the previous one from passing as this one's.
        ImageEntryTable entries;
        ASSERT_EQ(read_text(c.text, entries), RunStatus::Ok);
        expect_entries(entries.get(), c.entries);
    }
}

TEST(ParameterFileRead, ThirtyThirdSectionAndAllAfterItAreNotRead) {
    std::string text;
    std::vector<ExpectedEntry> expected;
    // The decimal digits of i are read back as hexadecimal, so the expected address goes through
    // stoul with base 16: section 31 writes "31" and must store 0x31, which is 49.
    for (uint32_t i = 0; i < 32; ++i) {
        text += "[IMAGE_FILE]\ntarget_addr: " + std::to_string(i) + "\n";
        expected.push_back(
            {0, "", static_cast<uint32_t>(std::stoul(std::to_string(i), nullptr, 16)), ""});
    }
    // A line that starts with punctuation is a syntax error wherever it is read, so the Ok status
    // below shows that reading stopped before it. The address 99 would show up in the table if the
    // extra section had overwritten an entry.
    text += "[IMAGE_FILE]\ntarget_addr: 99\n!! a syntax error that nobody sees\n";
    ImageEntryTable entries;
    ASSERT_EQ(read_text(text, entries), RunStatus::Ok);
    expect_entries(entries.get(), expected);
}

TEST(ParameterFileRead, EmptyFileGivesEmptyTable) {
    ImageEntryTable entries;
    ASSERT_EQ(read_text("", entries), RunStatus::Ok);
    // With an empty list, each slot is compared with the zero entry.
    expect_entries(entries.get(), {});
}

// A file that must be refused; err leaves out the "error: " prefix and the line break, which the
// test adds.
struct ErrorCase {
    const char* name;
    std::string text;
    std::string err;  // after "error: "
};

const std::vector<ErrorCase> kErrorCases = {
    {"indented key line", "[IMAGE_FILE]\n target_id: 4\n", "syntax error in params.txt (line 2)"},
    {"text after the section name", "[IMAGE_FILE] x\n", "syntax error in params.txt (line 1)"},
    {"section without its bracket", "[IMAGE_FILE\n", "syntax error in params.txt (line 1)"},
    {"line starting with a digit", "# c\n\n4: x\n", "syntax error in params.txt (line 3)"},
    {"line starting with punctuation", "-x: 1\n", "syntax error in params.txt (line 1)"},
    {"byte above 127", "\xc3\xa9t\xc3\xa9: 1\n", "syntax error in params.txt (line 1)"},
    {"key line without a colon", "[IMAGE_FILE]\ntarget_id 4\n",
     "syntax error in params.txt (line 2)"},
    {"key line of one letter", "[IMAGE_FILE]\nt\n", "syntax error in params.txt (line 2)"},
    {"malformed line outside any image section", "[OTHER]\nkey: 1\n=1\n",
     "syntax error in params.txt (line 3)"},
    {"long line counted as two", "#" + std::string(299, 'x') + "\n",
     "syntax error in params.txt (line 2)"},
    // A piece holds at most 255 characters: the line break after 255 is a
    // piece (an empty line) of its own, the one after 254 is not.
    {"line break after 255 characters counted as a line", "#" + std::string(254, 'x') + "\n=\n",
     "syntax error in params.txt (line 3)"},
    {"line break after 254 characters ends the line", "#" + std::string(253, 'x') + "\n=\n",
     "syntax error in params.txt (line 2)"},
    {"unknown key in an image section", "[IMAGE_FILE]\r\ncolour: red\r\n",
     "unknown parameter in params.txt (line 2)"},
    {"key without a value", "[IMAGE_FILE]\ntarget_id:\n", "parse failed in params.txt (line 2)"},
    {"key with only blanks after the colon", "[IMAGE_FILE]\nfile_name: \t \n",
     "parse failed in params.txt (line 2)"},
};

TEST(ParameterFileErrors, MessagesWithLineNumbers) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that a network.tsb from an earlier run cannot affect
        // the check for its absence.
        TempDir dir;
        // The network file is supplied so that the parameter file is the one input at fault.
        put_network_info(dir);
        write_text(dir.path("params.txt"), c.text);
        const ProcessResult result = run_vendrak(dir, {"-r", "network_info.txt", "params.txt"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "Parameter File Error\n");
        EXPECT_EQ(result.err, "error: " + c.err + "\n");
        EXPECT_FALSE(file_exists(dir.path("network.tsb")));
    }
}

TEST(ParameterFileErrors, PathIsReportedAsGiven) {
    TempDir dir;
    put_network_info(dir);
    std::filesystem::create_directory(dir.path("sub"));
    write_text(dir.path("sub/p.txt"), "[IMAGE_FILE]\nbad line\n");
    // The leading "./" must come back in the message, which shows that the path is neither
    // normalised nor cut to its last part.
    const ProcessResult result = run_vendrak(dir, {"-r", "network_info.txt", "./sub/p.txt"});
    EXPECT_EQ(result.err, "error: syntax error in ./sub/p.txt (line 2)\n");
    EXPECT_EQ(result.out, "Parameter File Error\n");
}

// A parameter file is read at most 1 MiB: a device that never ends, or a
// runaway file, ends the run at once. NUL bytes count like any other.
TEST(ParameterFileErrors, MoreThanOneMebibyteIsRefused) {
    TempDir dir;
    put_network_info(dir);
    constexpr size_t kMiB = 1048576;
    // Line breaks alone are valid content, so size is the only thing that differs between
    // exact.txt and over.txt.
    std::string blank_lines(kMiB, '\n');
    write_text(dir.path("exact.txt"), blank_lines);
    write_text(dir.path("over.txt"), blank_lines + "\n");
    write_text(dir.path("nuls.txt"), std::string(kMiB + 1, '\0'));
    // The section is complete and names an image that does not exist. Getting the size message
    // instead of one about absent.bin shows that the whole file is measured before its images are
    // used.
    write_text(dir.path("images-then-more.txt"),
               image_section("4", "absent.bin", "", "") + std::string(kMiB, '#'));
    const ProcessResult exact = run_vendrak(dir, {"-r", "network_info.txt", "exact.txt"});
    // Exactly 1 MiB is within the limit. Only the size message is ruled out here; a file of blank
    // lines names no images, so the test leaves the run's outcome open.
    EXPECT_EQ(exact.err.find("larger than 1 MiB"), std::string::npos) << exact.err;
    // /dev/zero has no end, so this run finishes only if the reader stops by itself once it is
    // past the limit.
    for (const char* name : {"over.txt", "nuls.txt", "images-then-more.txt", "/dev/zero"}) {
        SCOPED_TRACE(name);
        const ProcessResult result = run_vendrak(dir, {"-r", "network_info.txt", name});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.out, "Parameter File Error\n");
        EXPECT_EQ(result.err,
                  "error: parameter file " + std::string(name) + " is larger than 1 MiB\n");
        EXPECT_FALSE(file_exists(dir.path("network.tsb")));
    }
}

// A file that cannot be opened is reported differently from one with bad content: the verdict is
// "Internal Error", and the message has neither the "error: " prefix nor the path.
TEST(ParameterFileErrors, MissingFileIsAnInternalError) {
    TempDir dir;
    put_network_info(dir);
    const ProcessResult result = run_vendrak(dir, {"-r", "network_info.txt", "absent.txt"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "Internal Error\n");
    EXPECT_EQ(result.err, "file open failed\n");
}

}  // namespace
