// Fuzzes what tsbinfo's check promises, starting from sound files: whenever it
// calls a file sound, Ostrel's conversion of the extracted package file and
// network_info.txt writes the same bytes (for a plain package file, the
// extracted package file is the file itself); whenever layout_problem is
// empty, Vendrak's steps on the extracted parameter file and images write the
// same bytes.

#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"
#include "conversion.h"
#include "extract.h"
#include "fuzz_support.h"
#include "parameter_text.h"
#include "register_trailer_format.h"
#include "tsb_check.h"
#include "tsb_reader.h"
#include "packager_command.h"

namespace {

// Vendrak's steps, in-process, in the working directory.
RunStatus run_vendrak(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return run_vendrak_steps(static_cast<int>(words.size()), argv.data());
}

bool file_is(const std::string& path, const uint8_t* data, size_t size) {
    std::string bytes;
    return fuzz_read_file(path, bytes) == 0 && bytes.size() == size &&
           std::memcmp(bytes.data(), data, size) == 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// Removes the extraction directory with everything in it.
void remove_extraction(const std::string& dir) {
    nftw(dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    if (chdir(fuzz_scratch_dir().c_str()) != 0) {
        fuzz_fail("cannot enter the scratch directory");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteSource source = byte_source_from_memory(data, size);
    TsbModel model;
    CheckResult check;
    // Out of memory says nothing about the file.
    if (!read_tsb(source, model).ok() || !check_tsb(source, model, check).ok()) {
        return 0;
    }
    if (!check.sound()) {
        if (check.layout_problem.empty()) {
            fuzz_fail("an unsound file has an empty layout_problem");
        }
        return 0;
    }
    const std::string dir = "x";
    remove_extraction(dir);
    ExtractReport report;
    if (!extract_tsb_into(source, model, true, check.layout_problem, dir, report).ok()) {
        fuzz_fail("a sound file is not extracted");
    }
    if (model.plain) {
        // A sound plain package file is its packages and nothing else.
        if (!file_is("x/packages.lvq", data, size)) {
            fuzz_fail("sound plain package file, but packages.lvq differs from it");
        }
        remove_extraction(dir);
        return 0;
    }
    const std::string network_info = dir + "/" + kNetworkInfoMemberName;
    if (convert_lvq_file("x/packages.lvq", "x/rebuilt_from_lvq.tsb", network_info.c_str()) !=
            RunStatus::Ok ||
        !file_is("x/rebuilt_from_lvq.tsb", data, size)) {
        fuzz_fail("sound, but Ostrel on the extracted files writes other bytes");
    }
    if (check.layout_problem.empty()) {
        std::vector<std::string> words = {"Vendrak", "-r", kNetworkInfoMemberName};
        const VersionText packet =
            packet_version_word(model.packages[0].info_fields.packet_version);
        if (!packet.text.empty()) {
            words.insert(words.end(), {"-v", packet.text});
        }
        words.insert(words.end(), {"-o", "rebuilt", "params.txt"});
        if (chdir(dir.c_str()) != 0) {
            fuzz_fail("cannot enter the extraction directory");
        }
        const RunStatus status = run_vendrak(words);
        const bool same = status == RunStatus::Ok && file_is("rebuilt.tsb", data, size);
        if (chdir("..") != 0) {
            fuzz_fail("cannot leave the extraction directory");
        }
        if (!same) {
            fuzz_fail(
                "layout_problem is empty, but Vendrak on the extracted files writes other "
                "bytes");
        }
    }
    remove_extraction(dir);
    return 0;
}
