// Builds through tsb.h: the same bytes and the same messages as the real
// Vendrak and Ostrel run as processes on the same inputs.

#include <fcntl.h>
#include <getopt.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "network_info_texts.h"
#include "parameter_sections.h"
#include "process_runner.h"
#include "test_files.h"
#include "tsb.h"
#include "tsb_packages.h"
#include "tsb_sets.h"

namespace {

// Checks library builds against the packager and converter executables: the comparison tests
// prepare inputs in a temporary directory, run the real program there, then drive the library over
// the same inputs and compare result codes, message text and output bytes. The program runs first
// because its output is the expectation. Describe callbacks put settings on a fresh handle, Start
// callbacks run it, and run_library gathers the outcome into a LibraryRun before it frees the
// handle. Tests that use relative names change the working directory of the whole process through
// InDirectory; those that must not depend on it give the handle a base folder or bytes instead.
// The last tests look at process-wide state and at the refusal of single calls.
struct Image {
    std::string file;
    uint32_t target_id;
    uint32_t target_addr;
    std::string version;
};

// Builds the parameter text with one section per image in vector order, the target id and address
// written as hex text. An empty vector gives an empty string, so a case without images has to
// bring its own text.
std::string params_of(const std::vector<Image>& images) {
    std::string text;
    for (const Image& image : images) {
        text += image_section(hex_text(image.target_id), image.file, hex_text(image.target_addr),
                              image.version) +
                "\n";
    }
    return text;
}

// A set's inputs: what write_inputs puts in a directory (the images and
// network_info.txt), described by images and the packet version.
struct SetCase {
    // Also the suffix of the generated test name, so it has to be unique within the suite and made
    // of letters, digits and underscores.
    std::string name;
    // Has to create the files that images names, under those same names; write_set adds only
    // params.txt.
    std::function<void(const TempDir&)> write_inputs;
    // Used twice: written out as sections of params.txt, and handed to tsb_build_add_image one by
    // one. Both routes therefore describe the same packet and can be held to the same bytes.
    std::vector<Image> images;
    // Empty means that no version is given at all: no -v for the process and no
    // tsb_build_set_version call from the describing helpers.
    std::string packet_version;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failing parameter would be shown as raw bytes of the struct.
void PrintTo(const SetCase& set, std::ostream* out) {
    *out << set.name;
}

// Must stay above kExampleSet, which copies it during initialisation; objects in one source file
// are initialised in the order they are defined.
const std::vector<Image> kExampleImages = {
    {"fw_main.bin", 4, 0x00100000, "MAIN-1.0.3"},
    {"fw_dsp.bin", 8, 0x20000000, "DSP-2.1"},
    {"weights.bin", 16, 0x80000000, "NET-2026.12"},
};

// Some tests pass the version EXAMPLE-1 to the process or the handle as a literal instead of
// reading it from here, so a change of the version has to be made there too.
const SetCase kExampleSet{"example",
                          [](const TempDir& dir) { build_example(dir, example_params()); },
                          kExampleImages, "EXAMPLE-1"};

// Weights only, in three chunks.
const SetCase kWeightsOnlySet{"weights_only",
                              [](const TempDir& dir) {
                                  // The size is what makes the image span several chunks; a much
                                  // smaller one would take that path out of the tests that use
                                  // this set.
                                  write_file(dir.path("weights.bin"), pattern_bytes(2500000, 7));
                                  put_network_info(dir);
                              },
                              {{"weights.bin", 16, 0, "W-7"}},
                              ""};

// Writes the set's inputs and params.txt into dir.
void write_set(const TempDir& dir, const SetCase& set) {
    // The inputs go first and params.txt second, so the text left under that name is the one made
    // from images.
    set.write_inputs(dir);
    write_text(dir.path("params.txt"), params_of(set.images));
}

// The real Vendrak in dir: -r network_info (unless empty), -v as the set
// says, -o prefix, then the parameter file.
ProcessResult run_vendrak(const TempDir& dir, const std::string& network_info,
                          const std::string& packet_version, const std::string& prefix,
                          const std::string& params = "params.txt") {
    // The first element is the program's own argv[0]; the executable's path is passed separately.
    // With network_info.txt, EXAMPLE-1 and the prefix proc the line becomes: Vendrak -r
    // network_info.txt -v EXAMPLE-1 -o proc params.txt, and the tests then read proc.tsb.
    std::vector<std::string> args = {"Vendrak"};
    if (!network_info.empty()) {
        args.insert(args.end(), {"-r", network_info});
    }
    if (!packet_version.empty()) {
        args.insert(args.end(), {"-v", packet_version});
    }
    args.insert(args.end(), {"-o", prefix, params});
    // Started in dir.root so that file names stay relative. Messages that quote a name then hold
    // the same text as those of a library run given the same relative name.
    return run_process(VENDRAK_BIN, args, dir.root);
}

// Works in a directory for as long as it lives, as the process runs do.
struct InDirectory {
    // The member initialiser runs before the constructor body, so this descriptor refers to the
    // directory that was current before the chdir. Opening it any later would make the destructor
    // return to the wrong place.
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An EXPECT and not an ASSERT, because a fatal assertion returns from the function and cannot
    // be used in a constructor. The working directory belongs to the whole process, so this must
    // not be used while other threads resolve relative names.
    explicit InDirectory(const std::string& dir) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
    // The tests declare the object after their TempDir, so it is destroyed first and the process
    // has left the directory before the TempDir goes.
    ~InDirectory() {
        EXPECT_EQ(::fchdir(here), 0);
        ::close(here);
    }
};

// Keeps the two streams apart so that each can be compared with the same stream of the process.
// How the two were interleaved is not recorded.
struct Messages {
    std::string out;
    std::string err;
};

// The callback given to tsb_build_set_messages; context is the Messages of the current run. Text
// is appended by its length, without relying on a terminator, and successive calls join into one
// string. A stream other than TSB_STREAM_OUTPUT lands in err.
void take_message(void* context, int stream, const char* text, size_t length) {
    Messages& messages = *static_cast<Messages*>(context);
    (stream == TSB_STREAM_OUTPUT ? messages.out : messages.err).append(text, length);
}

// What a library build gave: its code, the handle's message, the messages
// the callback received and the bytes (the output file's, or those in memory).
struct LibraryRun {
    int code = 1;
    std::string error;
    Messages messages;
    // Stays empty after a refused run, which lets a test compare it with an empty expectation.
    Bytes bytes;
    int output_code = 1;  // of tsb_build_output
};

using Describe = std::function<void(tsb_build*)>;
using Start = std::function<int(tsb_build*)>;

// Takes one handle from creation to release. The output_path only tells where to fetch the bytes
// afterwards, null meaning from memory; the destination itself is chosen by start, so the two have
// to agree. They may be spelled differently: the threaded test starts with a name relative to the
// base folder and passes the full path here.
LibraryRun run_library(const Describe& describe, const Start& start, const char* output_path) {
    LibraryRun run;
    tsb_build* build = tsb_build_new();
    // Registered before describe runs, so messages given while the settings are made are caught as
    // well. The handle holds a pointer into run, which is valid because the handle is freed before
    // run is returned.
    EXPECT_EQ(tsb_build_set_messages(build, take_message, &run.messages), TSB_OK);
    describe(build);
    run.code = start(build);
    // Copied into a std::string while the handle still exists, as are the bytes below, so the
    // result holds nothing that belongs to the handle.
    run.error = tsb_build_error(build);
    const void* data = nullptr;
    size_t size = 0;
    // Asked after every run, also after refused ones and those into a file, so that tests can
    // check the code that says whether bytes in memory are available.
    run.output_code = tsb_build_output(build, &data, &size);
    if (output_path == nullptr && run.output_code == TSB_OK) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        run.bytes.assign(bytes, bytes + size);
    } else if (output_path != nullptr && run.code == TSB_OK) {
        // Read only after success. A refused run may leave an earlier file under the same name,
        // and its content must not pass for the result of this run.
        run.bytes = read_file(output_path);
    }
    tsb_build_free(build);
    return run;
}

// Runs the build with a null path for memory or a file name. The name is used both by the library
// and to read the file back here, so a relative one serves both only while the working directory
// is the folder the library writes to.
LibraryRun build_into(const Describe& describe, const char* output_path) {
    return run_library(
        describe, [output_path](tsb_build* build) { return tsb_build_run(build, output_path); },
        output_path);
}

// The handle's settings for a parameter-file run and for a described one.
Describe by_parameter_file(const std::string& network_info, const std::string& packet_version,
                           const std::string& params = "params.txt") {
    // Captures by value, because the returned function is called after this one has returned, when
    // strings made from literals in the caller's argument list may be gone. An empty name or
    // version leaves out the call, just as run_vendrak leaves out the option.
    return [=](tsb_build* build) {
        if (!network_info.empty()) {
            EXPECT_EQ(tsb_build_set_network_info(build, network_info.c_str()), TSB_OK);
        }
        if (!packet_version.empty()) {
            EXPECT_EQ(tsb_build_set_version(build, packet_version.c_str()), TSB_OK);
        }
        EXPECT_EQ(tsb_build_set_parameter_file(build, params.c_str()), TSB_OK);
    };
}

Describe by_description(const std::string& network_info, const std::string& packet_version,
                        const std::vector<Image>& images, const std::string& folder = "") {
    // Holds its own copy of the images and strings, for the function outlives the arguments it was
    // made from.
    return [=](tsb_build* build) {
        if (!network_info.empty()) {
            EXPECT_EQ(tsb_build_set_network_info(build, network_info.c_str()), TSB_OK);
        }
        if (!packet_version.empty()) {
            EXPECT_EQ(tsb_build_set_version(build, packet_version.c_str()), TSB_OK);
        }
        for (const Image& image : images) {
            const std::string path = folder + image.file;
            // Images are added in vector order, the order in which params_of writes their
            // sections. An empty version becomes a null pointer rather than an empty string.
            EXPECT_EQ(tsb_build_add_image(build, path.c_str(), image.target_id, image.target_addr,
                                          image.version.empty() ? nullptr : image.version.c_str()),
                      TSB_OK);
        }
    };
}

// The code a verdict line stands for.
int code_of_verdict(const std::string& out) {
    // Looks at the last line alone and compares it whole: output ending in the line "Data Error"
    // gives TSB_E_DATA. No output, or a last line that is none of the four verdicts, counts as
    // TSB_OK.
    const std::vector<std::string> lines = lines_of(out);
    const std::string verdict = lines.empty() ? "" : lines.back();
    if (verdict == "Parameter Error") {
        return TSB_E_PARAMETER;
    }
    if (verdict == "Parameter File Error") {
        return TSB_E_PARAMETER_FILE;
    }
    if (verdict == "Data Error") {
        return TSB_E_DATA;
    }
    return verdict == "Internal Error" ? TSB_E_INTERNAL : TSB_OK;
}

class TsbBuildMatchesVendrak : public testing::TestWithParam<SetCase> {};

// One process run serves as the expectation for four library runs: parameter file or description,
// each into a file and into memory. The process writes proc.tsb while the library writes another
// name or no file, yet the messages have to be equal, so they cannot depend on where the output
// goes.
TEST_P(TsbBuildMatchesVendrak, SameBytesAndMessagesFromFileOrDescriptionIntoFileOrMemory) {
    const SetCase& set = GetParam();
    const TempDir dir;
    write_set(dir, set);
    const ProcessResult process = run_vendrak(dir, "network_info.txt", set.packet_version, "proc");
    // Fatal, because without a successful process run there is no proc.tsb to compare with.
    ASSERT_EQ(process.exit_status, 0) << process.out << process.err;
    const Bytes expected = read_file(dir.path("proc.tsb"));

    // From here the relative names given to the library resolve in the same directory the process
    // ran in.
    const InDirectory in(dir.root);
    const Describe parameter_file = by_parameter_file("network_info.txt", set.packet_version);
    const Describe description = by_description("network_info.txt", set.packet_version, set.images);
    const struct {
        const char* name;
        // A reference to one of the two named functions above, so both must be declared before the
        // array and live as long as it does.
        const Describe& describe;
        const char* output;
    } variants[] = {
        {"parameter file, into a file", parameter_file, "lib.tsb"},
        {"parameter file, in memory", parameter_file, nullptr},
        {"description, into a file", description, "described.tsb"},
        {"description, in memory", description, nullptr},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        const LibraryRun run = build_into(variant.describe, variant.output);
        EXPECT_EQ(run.code, TSB_OK) << run.error;
        EXPECT_EQ(run.error, "");
        // Compared as a truth value, so a mismatch reports the two sizes and not the contents of
        // the byte vectors.
        EXPECT_TRUE(run.bytes == expected) << run.bytes.size() << " vs " << expected.size();
        EXPECT_EQ(run.messages.out, process.out);
        EXPECT_EQ(run.messages.err, process.err);
        // Bytes in memory only from a run into memory.
        EXPECT_EQ(run.output_code, variant.output == nullptr ? TSB_OK : TSB_E_STATE);
    }
}

// The generator turns the case name into the end of the test name, as in
// Sets/TsbBuildMatchesVendrak with the suffix /example, which can be used in a test filter.
INSTANTIATE_TEST_SUITE_P(Sets, TsbBuildMatchesVendrak,
                         testing::Values(kExampleSet, kWeightsOnlySet),
                         [](const auto& info) { return info.param.name; });

// A refused packaging run, set up in a directory.
struct RefusalCase {
    std::string name;
    std::function<void(const TempDir&)> write_inputs;
    std::vector<Image> images;  // the parameter file's, and the description's
    // Text given here also drops the two description variants, since there are no images that
    // describe the same input.
    std::string params;         // params.txt when not made from images
    std::string network_info;   // the -r value; empty: none
    // Checked twice: against the verdict line the process prints and against the code the library
    // returns.
    int code;
    // Compared whole with what tsb_build_error gives, not searched for as a part of it.
    std::string error;  // the handle's message: the diagnostic that says why
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class TsbBuildRefusalMatchesVendrak : public testing::TestWithParam<RefusalCase> {};

// Runs the process on input it has to refuse, then holds each library variant to the same code and
// messages. Neither side may leave an output, in a file or in memory.
TEST_P(TsbBuildRefusalMatchesVendrak, SameCodeMessagesAndNoOutput) {
    const RefusalCase& refusal = GetParam();
    const TempDir dir;
    refusal.write_inputs(dir);
    write_text(dir.path("params.txt"),
               refusal.params.empty() ? params_of(refusal.images) : refusal.params);
    const ProcessResult process = run_vendrak(dir, refusal.network_info, "", "proc");
    ASSERT_EQ(process.exit_status, 1) << process.out << process.err;
    // The exit status is 1 for each of these refusals, so the verdict line is what tells them
    // apart. This confirms the table's code with the process before the library is judged by it.
    ASSERT_EQ(code_of_verdict(process.out), refusal.code) << process.out;

    const InDirectory in(dir.root);
    struct Variant {
        const char* name;
        // Held by value, unlike in the test above, because the functions are temporaries made
        // inside the initialiser list.
        Describe describe;
        const char* output;
    };
    std::vector<Variant> variants = {
        {"parameter file, into a file", by_parameter_file(refusal.network_info, ""), "lib.tsb"},
        {"parameter file, in memory", by_parameter_file(refusal.network_info, ""), nullptr},
    };
    // Runs only when params.txt was made from the images. With these cases, bad_parameter_file
    // gets two variants and the others get four.
    if (refusal.params.empty()) {
        variants.push_back({"description, into a file",
                            by_description(refusal.network_info, "", refusal.images),
                            "described.tsb"});
        variants.push_back({"description, in memory",
                            by_description(refusal.network_info, "", refusal.images), nullptr});
    }
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        const LibraryRun run = build_into(variant.describe, variant.output);
        EXPECT_EQ(run.code, refusal.code);
        EXPECT_EQ(run.error, refusal.error);
        EXPECT_EQ(run.messages.out, process.out);
        EXPECT_EQ(run.messages.err, process.err);
        // Expected for both kinds of output: a refused build into memory offers no bytes, not even
        // a part of them.
        EXPECT_EQ(run.output_code, TSB_E_STATE);
        if (variant.output != nullptr) {
            EXPECT_FALSE(file_exists(dir.path(variant.output)));
        }
    }
    // Shows that the process leaves no output either, so the absence of the library's file is the
    // same behaviour and not a difference.
    EXPECT_FALSE(file_exists(dir.path("proc.tsb")));
}

// Shared by the cases whose image and network information are both present, which leaves the
// parameter file or the missing -r option as the only ground for refusal.
const auto kWeightsAndInfo = [](const TempDir& dir) {
    write_file(dir.path("weights.bin"), pattern_bytes(4000, 3));
    put_network_info(dir);
};

INSTANTIATE_TEST_SUITE_P(
    Refusals, TsbBuildRefusalMatchesVendrak,
    testing::Values(RefusalCase{"missing_image",
                                [](const TempDir& dir) { put_network_info(dir); },
                                {{"fw_main.bin", 4, 0x100000, "MAIN-1"}},
                                "",
                                "network_info.txt",
                                TSB_E_DATA,
                                "error: open fw_main.bin"},
                    RefusalCase{"bad_parameter_file",
                                kWeightsAndInfo,
                                {},
                                "[IMAGE_FILE\n",
                                "network_info.txt",
                                TSB_E_PARAMETER_FILE,
                                "error: syntax error in params.txt (line 1)"},
                    RefusalCase{"bad_network_info",
                                [](const TempDir& dir) {
                                    write_file(dir.path("weights.bin"), pattern_bytes(4000, 3));
                                    // The image and params.txt are in order, so the refusal comes
                                    // from this text. It is still reported with the parameter file
                                    // code, not the data code.
                                    write_text(dir.path("network_info.txt"), "garbage\n");
                                },
                                {{"weights.bin", 16, 0, "W-1"}},
                                "",
                                "network_info.txt",
                                TSB_E_PARAMETER_FILE,
                                "[DNN_LOADER][ERROR] Invalid num of networks 0"},
                    RefusalCase{"no_network_info",
                                kWeightsAndInfo,
                                {{"weights.bin", 16, 0, "W-1"}},
                                "",
                                "",
                                TSB_E_PARAMETER,
                                "Vendrak: no network information file"}),
    [](const auto& info) { return info.param.name; });

// The plain package file of a set: its packages in plain byte order.
Bytes packages_of(const Bytes& tsb) {
    // Cuts the packet at the offset tsb_packages_end gives, so whatever follows the packages is
    // left out, and then turns the byte order within words. The tests save the result as set.lvq,
    // the converter's input.
    return word_reversed(Bytes(tsb.begin(), tsb.begin() + tsb_packages_end(tsb)));
}

// A packet from the packager is reduced to its packages and converted again, by the Ostrel process
// and by the library. The second case feeds params.txt, a text file, to both as if it were a
// package, and both have to refuse it.
TEST(TsbBuildConvertMatchesOstrel, SameBytesAndMessagesIntoFileOrMemoryAndTheSameRefusal) {
    const TempDir dir;
    write_set(dir, kExampleSet);
    ASSERT_EQ(run_vendrak(dir, "network_info.txt", "EXAMPLE-1", "set").exit_status, 0);
    write_file(dir.path("set.lvq"), packages_of(read_file(dir.path("set.tsb"))));

    const struct {
        const char* input;
        int code;
        const char* error;
    } cases[] = {{"set.lvq", TSB_OK, ""}, {"params.txt", TSB_E_DATA, "data format error."}};
    const InDirectory in(dir.root);
    // Both output files are removed at the end of each pass, so the refused second case cannot
    // pick up what the first one wrote.
    for (const auto& conversion : cases) {
        SCOPED_TRACE(conversion.input);
        const ProcessResult process = run_process(
            OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "proc.tsb", conversion.input},
            dir.root);
        ASSERT_EQ(code_of_verdict(process.out), conversion.code) << process.out << process.err;
        // A refused conversion has no file to read; the empty value matches the bytes that
        // run_library leaves empty in that case.
        const Bytes expected =
            conversion.code == TSB_OK ? read_file(dir.path("proc.tsb")) : Bytes{};
        // The cast gives both elements the type const char*. With a bare nullptr the list would
        // hold two different types and the loop would not compile.
        for (const char* output : {"lib.tsb", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(output == nullptr ? "in memory" : output);
            // Describes only the network information. The input goes straight into the convert
            // call, so the handle gets neither a parameter file nor an image.
            const LibraryRun run = run_library(
                [](tsb_build* build) {
                    EXPECT_EQ(tsb_build_set_network_info(build, "network_info.txt"), TSB_OK);
                },
                [&](tsb_build* build) {
                    return tsb_build_convert(build, conversion.input, output);
                },
                output);
            EXPECT_EQ(run.code, conversion.code) << run.error;
            EXPECT_TRUE(run.bytes == expected);
            EXPECT_EQ(run.messages.out, process.out);
            EXPECT_EQ(run.messages.err, process.err);
            EXPECT_EQ(run.error, conversion.error);
        }
        ::unlink(dir.path("proc.tsb").c_str());
        ::unlink(dir.path("lib.tsb").c_str());
    }
}

TEST(TsbBuildIntoFile, RefusedBuildKeepsTheEarlierFileAndLeavesNothingElse) {
    const TempDir dir;
    write_set(dir, kWeightsOnlySet);
    write_text(dir.path("bad_info.txt"), "garbage\n");
    write_text(dir.path("out.tsb"), "the earlier output\n");
    // Taken after the inputs and the earlier output are written and before the first build, so
    // that whatever differs in the later snapshot was caused by the build.
    const auto before = directory_snapshot(dir.root);

    const InDirectory in(dir.root);
    // Refused at the trailer, after every package was written.
    const LibraryRun refused = build_into(by_parameter_file("bad_info.txt", ""), "out.tsb");
    EXPECT_EQ(refused.code, TSB_E_PARAMETER_FILE);
    EXPECT_EQ(directory_snapshot(dir.root), before);

    // The same output replaced by a sound build.
    ASSERT_EQ(run_vendrak(dir, "network_info.txt", "", "proc").exit_status, 0);
    // At this point out.tsb still holds the earlier text, so the build has to replace an existing
    // file and not merely create one.
    const LibraryRun built = build_into(by_parameter_file("network_info.txt", ""), "out.tsb");
    EXPECT_EQ(built.code, TSB_OK) << built.error;
    EXPECT_TRUE(read_file(dir.path("out.tsb")) == read_file(dir.path("proc.tsb")));
}

TEST(TsbBuildInMemory, JudgesNoNameOfItsOwnAndTakesAFileThatLooksLikeAnOption) {
    // The network information file has the name the packager's output takes
    // by default, and the parameter file's name begins with '-'.
    const TempDir dir;
    write_set(dir, kWeightsOnlySet);
    ::rename(dir.path("network_info.txt").c_str(), dir.path("network.tsb").c_str());
    ::rename(dir.path("params.txt").c_str(), dir.path("-params.txt").c_str());
    // The process needs the "./" in front, since its option parser would take a name that begins
    // with '-' for options. The library is given the bare name further down, as it receives the
    // name through a call and not from a command line.
    const ProcessResult process = run_vendrak(dir, "network.tsb", "", "proc", "./-params.txt");
    ASSERT_EQ(process.exit_status, 0) << process.out << process.err;
    // Without -o the process itself refuses: its output would be an input.
    const ProcessResult default_name =
        run_process(VENDRAK_BIN, {"Vendrak", "-r", "network.tsb", "./-params.txt"}, dir.root);
    EXPECT_EQ(default_name.exit_status, 1);

    const InDirectory in(dir.root);
    // The null output means there is no output name that could clash with network.tsb, so the
    // build must succeed where the process without -o refuses.
    const LibraryRun run = build_into(by_parameter_file("network.tsb", "", "-params.txt"), nullptr);
    EXPECT_EQ(run.code, TSB_OK) << run.error;
    EXPECT_TRUE(run.bytes == read_file(dir.path("proc.tsb")));
    EXPECT_EQ(run.messages.err, process.err);
}

// Builds on several threads at once, each of another set, from files, from
// bytes and into files or memory, while another thread parses options with
// getopt: every build gives the program's bytes and messages, and the
// parsing thread the same answers every time.
TEST(TsbBuilds, ThreadsBuildingAtOnceGetTheProgramsBytesAndMessages) {
    // Copies of the two sets under another packet version, so four jobs with different
    // expectations come from only two kinds of input.
    SetCase example_v2 = kExampleSet;
    example_v2.name = "example_v2";
    example_v2.packet_version = "EXAMPLE-2";
    SetCase weights_v9 = kWeightsOnlySet;
    weights_v9.name = "weights_v9";
    weights_v9.packet_version = "W-9";
    // The order matters to the choice by odd and even index below: jobs 0 and 2 are the example
    // sets and name their files, jobs 1 and 3 are the weights sets and hand over bytes.
    const SetCase* sets[] = {&kExampleSet, &kWeightsOnlySet, &example_v2, &weights_v9};
    constexpr size_t kJobs = std::size(sets);
    // Held through pointers so that each TempDir stays where it is while the vector grows.
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<Bytes> expected;
    std::vector<ProcessResult> programs;
    // The processes run one after another before a thread starts. Afterwards the directories'
    // paths, the expected bytes and the messages are only read, so the threads share them without
    // a lock.
    for (const SetCase* set : sets) {
        dirs.push_back(std::make_unique<TempDir>());
        write_set(*dirs.back(), *set);
        programs.push_back(
            run_vendrak(*dirs.back(), "network_info.txt", set->packet_version, "proc"));
        ASSERT_EQ(programs.back().exit_status, 0) << programs.back().err;
        expected.push_back(read_file(dirs.back()->path("proc.tsb")));
    }

    std::atomic<bool> building{true};
    // Written by the parser thread alone and read after it has been joined, so it needs no lock.
    std::string parser_fault;
    std::thread parser([&] {
        // A program's own command line, parsed over and over meanwhile.
        while (building.load()) {
            // Writable arrays, because argv takes char pointers, and made anew in each pass
            // because getopt may reorder the vector it is given.
            char word0[] = "tool";
            char word1[] = "-x";
            char word2[] = "7";
            char word3[] = "rest";
            char* argv[] = {word0, word1, word2, word3, nullptr};
            // Starts the scan afresh in each pass. These variables belong to the whole process, so
            // a build that used getopt itself would disturb the answers checked here.
            optind = 1;
            opterr = 0;
            // The first call takes "-x" with the argument "7" and returns 'x'. The second meets
            // "rest", which is no option, and returns -1 with optind at 3, the index of "rest".
            const int letter = getopt(4, argv, "x:");
            if (letter != 'x' || std::string(optarg) != "7" || getopt(4, argv, "x:") != -1 ||
                optind != 3) {
                parser_fault = "getopt gave another answer";
                return;
            }
        }
    });

    // One slot per job, sized before the threads start, so each thread writes only its own
    // element. From the parser's start to the joins no fatal assertion may return from the test,
    // because destroying a thread that was not joined ends the program.
    std::vector<std::string> faults(kJobs);
    std::vector<std::thread> threads;
    for (size_t j = 0; j < kJobs; ++j) {
        // The index is copied because the loop goes on changing it; the rest is captured by
        // reference, which holds because the threads are joined before those variables go out of
        // scope.
        threads.emplace_back([&, j] {
            const TempDir& dir = *dirs[j];
            const SetCase& set = *sets[j];
            // A full path for reading the file back. The working directory is shared by all
            // threads, so no job can change to its own folder, and the library gets the folder as
            // its base instead.
            const std::string output = dir.path("thread.tsb");
            // Half the jobs name their files from a base folder, half hand
            // the bytes over.
            const bool from_bytes = j % 2 == 1;
            const Describe describe = [&](tsb_build* build) {
                // Set for the jobs that hand over bytes as well, since their output file is also
                // named relative to this folder.
                EXPECT_EQ(tsb_build_set_base_dir(build, dir.root.c_str()), TSB_OK);
                // A set without a version passes null explicitly where the other helpers leave out
                // the call. The bytes still have to equal those of a process run without -v.
                EXPECT_EQ(tsb_build_set_version(build, set.packet_version.empty()
                                                           ? nullptr
                                                           : set.packet_version.c_str()),
                          TSB_OK);
                // This buffer, like the image bytes below, ends with the callback, before the
                // build is started. The run therefore has to work from what the handle kept, not
                // from the caller's memory.
                const Bytes info = read_file(dir.path("network_info.txt"));
                EXPECT_EQ(from_bytes
                              ? tsb_build_set_network_info_data(build, info.data(), info.size())
                              : tsb_build_set_network_info(build, "network_info.txt"),
                          TSB_OK);
                for (const Image& image : set.images) {
                    const char* version = image.version.empty() ? nullptr : image.version.c_str();
                    const Bytes bytes = read_file(dir.path(image.file));
                    EXPECT_EQ(from_bytes ? tsb_build_add_image_data(build, bytes.data(),
                                                                    bytes.size(), image.target_id,
                                                                    image.target_addr, version)
                                         : tsb_build_add_image(build, image.file.c_str(),
                                                               image.target_id, image.target_addr,
                                                               version),
                              TSB_OK);
                }
            };
            // Three rounds of two builds in each of four jobs make 24 builds. From the second
            // round on, thread.tsb already exists and has to be replaced.
            for (int round = 0; round < 3; ++round) {
                const LibraryRun memory = build_into(describe, nullptr);
                // The output named relative to the base folder.
                const LibraryRun file = run_library(
                    describe, [](tsb_build* build) { return tsb_build_run(build, "thread.tsb"); },
                    output.c_str());
                for (const LibraryRun* run : {&memory, &file}) {
                    // The first difference is noted and ends the job; the main thread reports it
                    // after the joins, under the name of the set.
                    if (run->code != TSB_OK || !(run->bytes == expected[j]) ||
                        run->messages.out != programs[j].out ||
                        run->messages.err != programs[j].err) {
                        faults[j] = set.name + " round " + std::to_string(round) + ": " +
                                    run->error + run->messages.err;
                        return;
                    }
                }
                if (!(read_file(output) == expected[j])) {
                    faults[j] = set.name + ": the file differs";
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Cleared only after the builds are joined, so that parsing overlaps with them to the end, and
    // before the parser is joined, whose loop would otherwise go on.
    building.store(false);
    parser.join();
    for (size_t j = 0; j < kJobs; ++j) {
        EXPECT_EQ(faults[j], "") << sets[j]->name;
    }
    EXPECT_EQ(parser_fault, "");
}

// A set built from bytes, and the converter from a package's bytes, named
// from a base folder by descriptor: the program's bytes and messages.
TEST(TsbBuildFromBytes, SameBytesAndMessagesAsTheProgramsFromAnyFolder) {
    // No InDirectory here: the working directory stays somewhere else, so the image names inside
    // the parameter bytes can be found only through the base folder.
    const TempDir dir;
    write_set(dir, kExampleSet);
    const ProcessResult process = run_vendrak(dir, "network_info.txt", "EXAMPLE-1", "proc");
    ASSERT_EQ(process.exit_status, 0) << process.err;
    const Bytes expected = read_file(dir.path("proc.tsb"));
    const Bytes params = read_file(dir.path("params.txt"));

    const LibraryRun run = build_into(
        [&](tsb_build* build) {
            const int folder = ::open(dir.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            EXPECT_EQ(tsb_build_set_base_fd(build, folder), TSB_OK);
            ::close(folder);  // the handle keeps its own
            EXPECT_EQ(tsb_build_set_network_info(build, "network_info.txt"), TSB_OK);
            EXPECT_EQ(tsb_build_set_version(build, "EXAMPLE-1"), TSB_OK);
            // The bytes are those of the very params.txt the process read, so the only change is
            // the way they reach the build.
            EXPECT_EQ(tsb_build_set_parameter_data(build, params.data(), params.size()), TSB_OK);
        },
        nullptr);
    EXPECT_EQ(run.code, TSB_OK) << run.error;
    EXPECT_TRUE(run.bytes == expected);
    EXPECT_EQ(run.messages.out, process.out);
    EXPECT_EQ(run.messages.err, process.err);

    write_file(dir.path("set.lvq"), packages_of(expected));
    const ProcessResult ostrel = run_process(
        OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "conv.tsb", "set.lvq"}, dir.root);
    ASSERT_EQ(ostrel.exit_status, 0) << ostrel.err;
    const Bytes lvq = read_file(dir.path("set.lvq"));
    const Bytes info = read_file(dir.path("network_info.txt"));
    // Input, network information and output are all in memory, so this conversion names no file
    // and the handle needs no base folder.
    const LibraryRun converted = run_library(
        [&](tsb_build* build) {
            EXPECT_EQ(tsb_build_set_network_info_data(build, info.data(), info.size()), TSB_OK);
        },
        [&](tsb_build* build) {
            return tsb_build_convert_data(build, lvq.data(), lvq.size(), nullptr);
        },
        nullptr);
    EXPECT_EQ(converted.code, TSB_OK) << converted.error;
    EXPECT_TRUE(converted.bytes == read_file(dir.path("conv.tsb")));
    EXPECT_EQ(converted.messages.out, ostrel.out);
    EXPECT_EQ(converted.messages.err, ostrel.err);

    // Bytes that fail say so by their name.
    const Bytes bad = {'g', 'a', 'r', 'b', 'a', 'g', 'e', '\n'};
    // The image is named as a file and only the network information is bad. The code and the
    // message are those of the bad_network_info case; the diagnostic has a fixed phrase where the
    // file name would stand.
    const LibraryRun refused = build_into(
        [&](tsb_build* build) {
            EXPECT_EQ(tsb_build_set_base_dir(build, dir.root.c_str()), TSB_OK);
            EXPECT_EQ(tsb_build_set_network_info_data(build, bad.data(), bad.size()), TSB_OK);
            EXPECT_EQ(tsb_build_add_image(build, "weights.bin", 16, 0, nullptr), TSB_OK);
        },
        "refused.tsb");
    EXPECT_EQ(refused.code, TSB_E_PARAMETER_FILE);
    EXPECT_EQ(refused.error, "[DNN_LOADER][ERROR] Invalid num of networks 0");
    EXPECT_NE(refused.messages.err.find(
                  "Failed to read network info from file: (network information in memory)\n"),
              std::string::npos)
        << refused.messages.err;
    EXPECT_FALSE(file_exists(dir.path("refused.tsb")));
}

TEST(TsbBuilds, LeaveSignalDispositionsAndTheOptionParserAsTheyWere) {
    // The default action of each of these signals ends the process, so they are the ones a program
    // would catch to clean up. SIGTERM has to stay at index 1, which the check after the loop
    // relies on.
    const int deadly[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGALRM,
                          SIGUSR1, SIGUSR2, SIGXFSZ, SIGVTALRM, SIGPROF};
    std::vector<struct sigaction> before(std::size(deadly));
    for (size_t i = 0; i < std::size(deadly); ++i) {
        // With a null new action sigaction only reports the present one and changes nothing.
        ASSERT_EQ(::sigaction(deadly[i], nullptr, &before[i]), 0);
    }
    EXPECT_EQ(before[1].sa_handler, SIG_DFL);  // SIGTERM: a handler would show
    // A value other than getopt's starting value of 1, so a build that parsed options or reset the
    // parser would show. The opterr value is set as well, because the threaded test's parser
    // leaves it at 0.
    optind = 3;
    opterr = 1;

    const TempDir dir;
    write_set(dir, kWeightsOnlySet);
    const InDirectory in(dir.root);
    // A file build names its new file at the commit, through the cleanup
    // registry, and a refused one removes it again.
    EXPECT_EQ(build_into(by_parameter_file("network_info.txt", ""), "out.tsb").code, TSB_OK);
    write_text(dir.path("bad.txt"), "garbage\n");
    EXPECT_EQ(build_into(by_parameter_file("bad.txt", ""), "out.tsb").code, TSB_E_PARAMETER_FILE);

    // Read after one successful and one refused build, so a handler left behind by either way out
    // would be found.
    for (size_t i = 0; i < std::size(deadly); ++i) {
        struct sigaction after {};
        ASSERT_EQ(::sigaction(deadly[i], nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << strsignal(deadly[i]);
    }
    EXPECT_EQ(optind, 3);
    EXPECT_EQ(opterr, 1);
}

// Each case makes its calls on a fresh handle and checks the code of the last one. Length limits
// are tested from both sides: 255 characters pass and 256 do not for an image name, 16 and 17 for
// an image version. The accepted names belong to files that are not created here, so adding an
// image by name must not need the file yet.
TEST(TsbBuildArguments, RefusedBeforeAnyRun) {
    const std::string long_name(256, 'a');
    const std::string name_that_fits(255, 'a');
    const struct {
        const char* name;
        std::function<int(tsb_build*)> call;
        int code;
    } cases[] = {
        {"image after a parameter file",
         [](tsb_build* b) {
             // Only prepares the state; its code is not looked at. The call that follows is the
             // one judged.
             tsb_build_set_parameter_file(b, "params.txt");
             return tsb_build_add_image(b, "w.bin", 16, 0, nullptr);
         },
         TSB_E_ARGUMENT},
        {"parameter file after an image",
         [](tsb_build* b) {
             tsb_build_add_image(b, "w.bin", 16, 0, nullptr);
             return tsb_build_set_parameter_file(b, "params.txt");
         },
         TSB_E_ARGUMENT},
        {"image name of 256 characters",
         [&](tsb_build* b) { return tsb_build_add_image(b, long_name.c_str(), 4, 0, nullptr); },
         TSB_E_ARGUMENT},
        {"image name of 255 characters",
         [&](tsb_build* b) {
             return tsb_build_add_image(b, name_that_fits.c_str(), 4, 0, nullptr);
         },
         TSB_OK},
        {"image version of 17 characters",
         [](tsb_build* b) { return tsb_build_add_image(b, "w.bin", 16, 0, "12345678901234567"); },
         TSB_E_ARGUMENT},
        {"image version of 16 characters",
         [](tsb_build* b) { return tsb_build_add_image(b, "w.bin", 16, 0, "1234567890123456"); },
         TSB_OK},
        {"a target the packager takes no image for",
         [](tsb_build* b) { return tsb_build_add_image(b, "w.bin", 5, 0, nullptr); },
         TSB_E_ARGUMENT},
        {"bytes for a target the packager takes no image for",
         [](tsb_build* b) { return tsb_build_add_image_data(b, "x", 1, 17, 0, nullptr); },
         TSB_E_ARGUMENT},
        {"a second image for a target",
         [](tsb_build* b) {
             // The second add is reached only after the first succeeded, so its refusal is due to
             // the repeated target 8. One image comes by name and the other as bytes, which shows
             // that both ways share the same check.
             if (tsb_build_add_image(b, "a.bin", 8, 0, nullptr) != TSB_OK) {
                 return 1;
             }
             return tsb_build_add_image_data(b, "x", 1, 8, 0, nullptr);
         },
         TSB_E_ARGUMENT},
        {"an empty image name",
         [](tsb_build* b) { return tsb_build_add_image(b, "", 4, 0, nullptr); },
         TSB_E_ARGUMENT},
        {"a base folder that is none",
         [](tsb_build* b) { return tsb_build_set_base_dir(b, "/nonexistent/folder"); },
         TSB_E_INPUT},
        {"packet version of 17 characters",
         [](tsb_build* b) { return tsb_build_set_version(b, "12345678901234567"); },
         TSB_E_ARGUMENT},
        {"output not ending in .tsb",
         [](tsb_build* b) {
             // Gives the handle something to build, so the refusal comes from the output name and
             // not from the missing input that "nothing to build" covers.
             tsb_build_set_parameter_file(b, "params.txt");
             return tsb_build_run(b, "out.bin");
         },
         TSB_E_ARGUMENT},
        {"output named only .tsb",
         [](tsb_build* b) {
             tsb_build_set_parameter_file(b, "params.txt");
             return tsb_build_run(b, ".tsb");
         },
         TSB_E_ARGUMENT},
        {"nothing to build", [](tsb_build* b) { return tsb_build_run(b, nullptr); }, TSB_E_STATE},
        {"output before any run",
         [](tsb_build* b) {
             const void* data = nullptr;
             size_t size = 0;
             return tsb_build_output(b, &data, &size);
         },
         TSB_E_STATE},
    };
    for (const auto& refusal : cases) {
        // A new handle for each case, since settings stay on a handle: a parameter file left from
        // one case would make the next case's image be refused.
        tsb_build* build = tsb_build_new();
        ASSERT_NE(build, nullptr);
        EXPECT_EQ(refusal.call(build), refusal.code) << refusal.name;
        // A refusal of a call that can keep a message says why on the handle.
        if (refusal.code != TSB_OK && refusal.name != std::string("output before any run")) {
            EXPECT_NE(std::string(tsb_build_error(build)), "") << refusal.name;
        }
        if (refusal.name == std::string("a target the packager takes no image for")) {
            // The id appears as two hex digits, so target 5 is written 0x05. Only a part of the
            // message is required here, while the two checks below compare the whole text.
            EXPECT_NE(std::string(tsb_build_error(build)).find("target 0x05 takes no image"),
                      std::string::npos)
                << tsb_build_error(build);
        }
        if (refusal.name == std::string("a second image for a target")) {
            EXPECT_STREQ(tsb_build_error(build), "an image for target 0x08 was added already");
        }
        if (refusal.name == std::string("nothing to build")) {
            EXPECT_STREQ(tsb_build_error(build),
                         "nothing to build: neither a parameter file nor an image was given");
        }
        tsb_build_free(build);
    }
}

}  // namespace
