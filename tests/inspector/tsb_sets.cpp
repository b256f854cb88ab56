/*
 * Builds .tsb files by running the real Vendrak in a temporary directory, runs tsbinfo or a shell
 * on them, and picks lines out of the text that comes back. The two builders first write each
 * input file into the directory and then start Vendrak there, so the bare file names on its
 * command line and in params.txt resolve. The text helpers work on captured output and keep no
 * state, and the line searches share one splitter.
 */
#include "tsb_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "network_info_texts.h"
#include "parameter_sections.h"
#include "tsb_packages.h"

std::string network_info_text(const std::string& format) {
    return network_info_with_format(format);
}

std::string build_set(const TempDir& dir, const SetRecipe& recipe) {
    std::string params;
    // The index in the name keeps the data of two images apart even when they have the same
    // target; the sections follow the order of the recipe.
    for (size_t i = 0; i < recipe.images.size(); ++i) {
        const ImageRecipe& image = recipe.images[i];
        const std::string name = "image" + std::to_string(i) + ".bin";
        write_file(dir.path(name), image.data);
        params += image_section(hex_text(image.target_id), name, hex_text(image.target_addr),
                                image.version) +
                  "\n";
    }
    write_text(dir.path("params.txt"), params);
    write_text(dir.path("network_info.txt"), network_info_text(recipe.format));
    std::vector<std::string> args = {"Vendrak", "-r", "network_info.txt"};
    if (!recipe.packet_version.empty()) {
        args.insert(args.end(), {"-v", recipe.packet_version});
    }
    args.insert(args.end(), {"-o", "set", "params.txt"});
    const ProcessResult result = run_process(VENDRAK_BIN, args, dir.root);
    // EXPECT, not ASSERT: a fatal assertion needs a function returning void. The status is
    // therefore tested again below, to return "" instead of a path.
    EXPECT_EQ(result.exit_status, 0) << recipe.name << ": " << result.out << result.err;
    if (result.exit_status != 0) {
        return "";
    }
    return dir.path("set.tsb");
}

ProcessResult run_tsbinfo(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> words = {"tsbinfo"};
    words.insert(words.end(), args.begin(), args.end());
    return run_process(TSBINFO_BIN, words, cwd);
}

ProcessResult run_shell(const std::string& command, const std::string& cwd) {
    // Everything before the last slash: "/b/Vendrak" gives "/b". The command can then name the
    // programs without a path.
    const std::string bin_dir =
        std::string(VENDRAK_BIN).substr(0, std::string(VENDRAK_BIN).rfind('/'));
    const char* path = getenv("PATH");
    return run_process_env("/bin/sh", {"sh", "-c", command}, cwd,
                           {"PATH=" + bin_dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
}

uint64_t trailer_offset_of(const Bytes& tsb) {
    return tsb_packages_end(tsb);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string line_after(const std::string& text, const std::string& heading) {
    const std::vector<std::string> lines = lines_of(text);
    // The bound i + 1 leaves out a heading on the last line, which has no successor, and holds for
    // empty text too.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == heading) {
            const std::string& next = lines[i + 1];
            return next.substr(next.find_first_not_of(' '));
        }
    }
    return "";
}

bool reports_offset(const std::string& text, uint64_t offset, const std::string& fragment) {
    // The " (" ends the number, so a search for offset 12 does not accept a line about offset 120.
    // An empty fragment matches whatever follows.
    const std::string prefix = "offset " + std::to_string(offset) + " (";
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(prefix, 0) == 0 && line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The example set of the README (examples/ with the stand-in images that
// scripts/run-example makes), as Vendrak builds it in dir.
std::string build_example(const TempDir& dir, const std::string& params) {
    // Whole lines are added until the length is reached, then the excess is cut: 20003 bytes of a
    // 19-byte line take 1053 copies (20007 bytes) less the last 4.
    const auto repeat = [](const std::string& line, size_t length) {
        std::string text;
        while (text.size() < length) {
            text += line + "\n";
        }
        text.resize(length);
        return text;
    };
    write_text(dir.path("fw_main.bin"), repeat("main firmware image", 70000));
    write_text(dir.path("fw_dsp.bin"), repeat("dsp firmware image", 20003));
    write_text(dir.path("weights.bin"), repeat("network weights 0123456789", 1500000));
    write_file(dir.path("network_info.txt"), read_file(EXAMPLES_DIR "/network_info.txt"));
    write_text(dir.path("params.txt"), params);
    const ProcessResult built = run_process(
        VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "-v", "EXAMPLE-1", "params.txt"},
        dir.root);
    // Unlike build_set, a failed run still returns the path, with only the test failure recorded.
    EXPECT_EQ(built.exit_status, 0) << built.out << built.err;
    return dir.path("network.tsb");
}

std::string hex_of(const std::string& text) {
    std::string hex;
    for (const char c : text) {
        char digits[3];
        // Without the cast to uint8_t, a signed char such as 0xE9 would widen to ffffffe9 and be
        // cut to "ff" by the 3-byte buffer.
        std::snprintf(digits, sizeof digits, "%02x",
                      static_cast<unsigned>(static_cast<uint8_t>(c)));
        hex += digits;
    }
    return hex;
}

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const is otherwise local to its source file.
const std::vector<std::string> kExampleCommand = {"Vendrak", "-r",        "network_info.txt",
                                                  "-v",      "EXAMPLE-1", "params.txt"};

// The file names must stay those that build_example writes.
std::string example_params() {
    return "[IMAGE_FILE]\ntarget_id: 4\nfile_name: fw_main.bin\ntarget_addr: 0x00100000\n"
           "version_str: MAIN-1.0.3\n\n[IMAGE_FILE]\ntarget_id: 8\nfile_name: fw_dsp.bin\n"
           "target_addr: 0x20000000\nversion_str: DSP-2.1\n\n[IMAGE_FILE]\ntarget_id: 0x10\n"
           "file_name: weights.bin\ntarget_addr: 0x80000000\nversion_str: NET-2026.12\n";
}

std::string file_text(const std::string& path) {
    const Bytes bytes = read_file(path);
    // Built from a range, so NUL bytes in the file are kept.
    return std::string(bytes.begin(), bytes.end());
}
