// Every input of Vendrak and Ostrel given as a stream: a pipe on standard
// input (/dev/stdin), a FIFO and a process substitution. A stream that holds
// the same bytes as a file makes the same run as that file, byte for byte
// (output, both streams, exit status): whole, cut short by its writer, and
// empty. An endless stream ends with the input's own size limit, and the
// same stream named twice in one run is read once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_info_texts.h"
#include "parameter_sections.h"
#include "process_runner.h"
#include "test_files.h"

namespace {

// Which input of which program comes as a stream.
enum class Input { Firmware, Weights, Parameters, NetworkInfo, Lvq, LvqNetworkInfo };

// How the stream reaches the program.
enum class Form { StandardInput, Fifo, ProcessSubstitution };

struct StreamSet {
    TempDir dir;

    StreamSet() {
        put_network_info(dir, "net.txt");
        write_file(dir.path("fw.bin"), pattern_bytes(1000, 4));
        // Two packages' worth: the chunks are read at two offsets.
        write_file(dir.path("w.bin"), pattern_bytes(1200000, 16));
        Bytes lvq = pattern_bytes(4096, 7);
        const char magic[] = "4649";
        std::copy(magic, magic + 4, lvq.begin());
        write_file(dir.path("in.lvq"), lvq);
        write_text(dir.path("p.txt"), params("fw.bin", "w.bin"));
    }

    std::string params(const std::string& firmware, const std::string& weights) const {
        return image_section("4", firmware, "0x100", "FW") +
               image_section("10", weights, "0x200", "W");
    }

    // The command line for a run whose streamed input is at `path`.
    std::string command(Input input, const std::string& path) const {
        const std::string vendrak = std::string("'") + VENDRAK_BIN + "'";
        const std::string ostrel = std::string("'") + OSTREL_BIN + "'";
        switch (input) {
            case Input::Firmware:
                write_text(dir.path("p_fw.txt"), params(path, "w.bin"));
                return vendrak + " -r net.txt -o out p_fw.txt";
            case Input::Weights:
                write_text(dir.path("p_w.txt"), params("fw.bin", path));
                return vendrak + " -r net.txt -o out p_w.txt";
            case Input::Parameters:
                return vendrak + " -r net.txt -o out " + path;
            case Input::NetworkInfo:
                return vendrak + " -r " + path + " -o out p.txt";
            case Input::Lvq:
                return ostrel + " -r net.txt -o out.tsb " + path;
            case Input::LvqNetworkInfo:
                return ostrel + " -r " + path + " -o out.tsb in.lvq";
        }
        return "";
    }
};

// What the streamed input of each row is made from.
std::string source_file(Input input) {
    switch (input) {
        case Input::Firmware:
            return "fw.bin";
        case Input::Weights:
            return "w.bin";
        case Input::Parameters:
            return "p.txt";
        case Input::NetworkInfo:
        case Input::LvqNetworkInfo:
            return "net.txt";
        case Input::Lvq:
            return "in.lvq";
    }
    return "";
}

// A stream as the shell makes it: the path a program is given, and what the
// shell line does before the program starts (or, for standard input, what
// it pipes into it).
struct Stream {
    std::string path;
    std::string before;
};

// The stream of `writer`'s output in a form. A process substitution named in
// a parameter file is one the shell opened on descriptor 3.
Stream make_stream(Form form, Input input, const std::string& writer) {
    switch (form) {
        case Form::StandardInput:
            return {"/dev/stdin", writer + " | "};
        case Form::Fifo:
            return {"fifo", "rm -f fifo; mkfifo fifo; (" + writer + " > fifo 2>/dev/null &); "};
        case Form::ProcessSubstitution:
            if (input == Input::Firmware || input == Input::Weights) {
                return {"/dev/fd/3", "exec 3< <(" + writer + "); "};
            }
            return {"<(" + writer + ")", ""};
    }
    return {};
}

std::string stream_line(const StreamSet& set, Form form, Input input, const std::string& writer) {
    const Stream stream = make_stream(form, input, writer);
    return stream.before + set.command(input, stream.path);
}

// The run's output file (both programs write out.tsb): what it holds, or
// "(none)".
std::string output_of(const StreamSet& set) {
    const std::string path = set.dir.path("out.tsb");
    if (!file_exists(path)) {
        return "(none)";
    }
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

ProcessResult run_shell(const StreamSet& set, const std::string& line) {
    std::remove(set.dir.path("out.tsb").c_str());
    return run_process("/bin/bash", {"bash", "-c", line}, set.dir.root);
}

// Standard error with the stream's path, as messages name it, written as the
// reference file's.
std::string as_reference(std::string err) {
    for (const char* path : {"/dev/stdin", "/dev/fd/63", "/dev/fd/3", "fifo"}) {
        for (size_t at; (at = err.find(path)) != std::string::npos;) {
            err.replace(at, std::string(path).size(), "ref.bin");
        }
    }
    return err;
}

const char* form_name(Form form) {
    return form == Form::StandardInput ? "stdin" : form == Form::Fifo ? "fifo" : "procsub";
}

// How much of the source the writer gives: all, the first bytes, nothing.
struct Cut {
    const char* name;
    long bytes;  // -1: all
};

TEST(StreamInputTest, AStreamMakesTheRunItsBytesMakeAsAFile) {
    const Input inputs[] = {Input::Firmware,    Input::Weights, Input::Parameters,
                            Input::NetworkInfo, Input::Lvq,     Input::LvqNetworkInfo};
    // Cut short: the weights in the first package only, a firmware image
    // and a .lvq of a few words, a parameter file that ends inside its first
    // section, a network file that ends early.
    const Cut cuts[] = {{"whole", -1}, {"short", 100}, {"empty", 0}};
    const StreamSet set;
    for (const Input input : inputs) {
        for (const Cut& cut : cuts) {
            const std::string source = source_file(input);
            // The reference: the same bytes in a regular file.
            const Bytes all = read_file(set.dir.path(source));
            const Bytes bytes = cut.bytes < 0 ? all : Bytes(all.begin(), all.begin() + cut.bytes);
            write_file(set.dir.path("ref.bin"), bytes);
            const ProcessResult reference = run_shell(set, set.command(input, "ref.bin"));
            const std::string reference_output = output_of(set);
            const std::string writer = cut.bytes < 0
                                           ? "cat " + source
                                           : "head -c " + std::to_string(cut.bytes) + " " + source;
            for (const Form form : {Form::StandardInput, Form::Fifo, Form::ProcessSubstitution}) {
                const std::string line = stream_line(set, form, input, writer);
                SCOPED_TRACE(std::string(form_name(form)) + " " + cut.name + ": " + line);
                const ProcessResult run = run_shell(set, line);
                EXPECT_EQ(run.exit_status, reference.exit_status) << run.err;
                EXPECT_EQ(run.out, reference.out);
                EXPECT_EQ(as_reference(run.err), reference.err);
                EXPECT_TRUE(output_of(set) == reference_output) << "outputs differ";
            }
        }
    }
}

// The empty rows above in the builders' own words: empty weights are left
// out with the two warnings, an empty image or .lvq is refused.
TEST(StreamInputTest, AnEmptyStreamIsAnEmptyFile) {
    const StreamSet set;
    const struct {
        Input input;
        std::string err;
        int status;
    } rows[] = {
        {Input::Weights,
         "WARNING: Network Weights Size is Zero.\n"
         "WARNING: Network Weight is not included in the package.\n" +
             kLoaderNotice,
         0},
        {Input::Firmware, "error: file_size=0 prohibited\n", 1},
        {Input::Lvq, "error: file_size=0 prohibited\n", 1},
    };
    for (const auto& row : rows) {
        const std::string line = stream_line(set, Form::StandardInput, row.input, "true");
        SCOPED_TRACE(line);
        const ProcessResult run = run_shell(set, line);
        EXPECT_EQ(run.exit_status, row.status);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.out, row.status == 0 ? "" : "Data Error\n");
    }
}

// An endless stream ends with the limit that a file of its size meets, and
// no output file.
TEST(StreamInputTest, AnEndlessStreamEndsWithTheInputsLimit) {
    const StreamSet set;
    const struct {
        Input input;
        const char* writer;
        const char* message;
        const char* verdict;
    } rows[] = {
        {Input::Weights, "cat /dev/zero", "error: max image size over. (7339361) \n",
         "Data Error\n"},
        {Input::Firmware, "cat /dev/zero", "error: max image size over. (7339361) \n",
         "Data Error\n"},
        {Input::Parameters, "yes '# remark'",
         "error: parameter file /dev/stdin is larger than 1 MiB\n", "Parameter File Error\n"},
        {Input::Lvq, "yes 4649", "error: input /dev/stdin is larger than 7 MiB\n", "Data Error\n"},
        {Input::NetworkInfo, "yes '# remark'", "is larger than 16777216 bytes", nullptr},
    };
    for (const auto& row : rows) {
        const std::string line = stream_line(set, Form::StandardInput, row.input, row.writer);
        SCOPED_TRACE(line);
        const ProcessResult run = run_shell(set, line);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        if (row.verdict != nullptr) {
            EXPECT_EQ(run.out, row.verdict);
        }
        EXPECT_FALSE(file_exists(set.dir.path("out.tsb")));
    }
}

// An .lvq input longer than a package set (7 MiB) gets one answer however it
// comes: refused with the limit's line, no output, from a file as from a
// pipe; 7 MiB itself is converted from both.
TEST(StreamInputTest, AnLvqOverTheLimitIsRefusedFromAFileAsFromAPipe) {
    const StreamSet set;
    const std::string ostrel = std::string("'") + OSTREL_BIN + "'";
    const struct {
        size_t size;
        int status;
    } sizes[] = {{7u << 20, 0}, {(7u << 20) + 4, 1}};
    for (const auto& size : sizes) {
        Bytes lvq = pattern_bytes(size.size, 7);
        const char magic[] = "4649";
        std::copy(magic, magic + 4, lvq.begin());
        write_file(set.dir.path("big.lvq"), lvq);
        const struct {
            const char* line;
            const char* name;
        } forms[] = {{" -r net.txt -o out.tsb big.lvq", "big.lvq"},
                     {" -r net.txt -o out.tsb /dev/stdin <big.lvq", nullptr},
                     {" -r net.txt -o out.tsb /dev/stdin", "/dev/stdin"}};
        for (const auto& form : forms) {
            // A redirected file is a file; a pipe is a stream.
            const std::string line = form.name != nullptr && std::string(form.name) == "/dev/stdin"
                                         ? "cat big.lvq | " + ostrel + form.line
                                         : ostrel + form.line;
            SCOPED_TRACE(line + " with " + std::to_string(size.size) + " bytes");
            const ProcessResult run = run_shell(set, line);
            EXPECT_EQ(run.exit_status, size.status) << run.err;
            if (size.status == 0) {
                EXPECT_TRUE(file_exists(set.dir.path("out.tsb")));
                continue;
            }
            const std::string name = form.name != nullptr ? form.name : "/dev/stdin";
            EXPECT_EQ(run.err, "error: input " + name + " is larger than 7 MiB\n");
            EXPECT_EQ(run.out, "Data Error\n");
            EXPECT_FALSE(file_exists(set.dir.path("out.tsb")));
        }
    }
}

// One stream named as the firmware and as the weights is read once: the set
// is the one a file named twice makes.
TEST(StreamInputTest, AStreamNamedTwiceIsReadOnce) {
    const StreamSet set;
    write_text(set.dir.path("twice.txt"), set.params("fw.bin", "fw.bin"));
    const std::string vendrak = std::string("'") + VENDRAK_BIN + "'";
    const ProcessResult reference = run_shell(set, vendrak + " -r net.txt -o out twice.txt");
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    const std::string reference_output = output_of(set);

    write_text(set.dir.path("twice.txt"), set.params("/dev/stdin", "/dev/stdin"));
    const ProcessResult run =
        run_shell(set, "cat fw.bin | " + vendrak + " -r net.txt -o out twice.txt");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, reference.err);
    EXPECT_TRUE(output_of(set) == reference_output) << "outputs differ";
}

}  // namespace
