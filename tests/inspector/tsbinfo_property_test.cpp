// What "sound" promises, as a property over files made by mutating sound
// ones, in-process: whenever the check calls a file sound, the converter run
// on the extracted package file and network_info.txt writes the same bytes;
// whenever the layout assessment finds nothing, the packager run on the
// extracted parameter file and images writes the same bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "byte_source.h"
#include "conversion.h"
#include "extract.h"
#include "package_format.h"
#include "parameter_text.h"
#include "register_trailer.h"
#include "test_files.h"
#include "tsb_check.h"
#include "tsb_reader.h"
#include "tsb_sets.h"
#include "packager_command.h"
#include "word_reversal.h"

namespace {

// One image for sound_file() to place: length bytes of pattern data under the given target and
// addr. The length has to be above zero, because an image without data gets no block and would
// still be counted in the package info. version must fit a field of kVersionFieldSize bytes.
struct Image {
    uint32_t target;
    uint32_t addr;
    size_t length;
    const char* version;
};

// A sound file made with the project's own package records and trailer
// writer: the images go into as many packages as the packager would use.
Bytes sound_file(const std::vector<Image>& images, const char* packet_version) {
    std::vector<Bytes> packages;
    Bytes package(kPackageMaxSize, 0);
    // The first package keeps room for the info record behind its header; later ones start right
    // after the header, where close_package puts position back.
    uint32_t position = kPackageHeaderSize + kPackageInfoSize;
    uint32_t seed = 1;
    // The end record goes in first because its place gives the length that the header needs. The
    // total number of packages is not known yet, so it is written into each header once the last
    // package is closed.
    const auto close_package = [&](uint16_t number) {
        store_package_end(package.data() + position);
        const uint32_t length = position + kPackageEndSize;
        store_package_header(package.data(),
                             {length - 64, number, 0, number == 1 ? uint8_t{1} : uint8_t{0}});
        packages.push_back(Bytes(package.begin(), package.begin() + length));
        std::fill(package.begin(), package.end(), 0);
        position = kPackageHeaderSize;
    };
    for (const Image& image : images) {
        uint8_t version[kVersionFieldSize] = {};
        std::memcpy(version, image.version, std::strlen(image.version));
        const Bytes data = pattern_bytes(image.length, seed++);
        uint64_t done = 0;
        uint32_t addr = image.addr;
        while (done < data.size()) {
            // Weights fill what is left of a package and run on.
            const uint64_t room = kPackageMaxSize - position - kImageHeaderSize - kPackageEndSize;
            const uint64_t piece = std::min<uint64_t>(room, data.size() - done);
            store_image_block(package.data() + position, image.target, addr, version,
                              data.data() + done, static_cast<uint32_t>(piece));
            position += static_cast<uint32_t>(image_block_length(piece));
            done += piece;
            // A continued image carries on at the address after its last piece. The sum is modulo
            // 2^32: from 0xFFFFF000, a piece of 0x1000 bytes would continue at 0.
            addr += static_cast<uint32_t>(piece);
            if (done < data.size()) {
                close_package(static_cast<uint16_t>(packages.size() + 1));
            }
        }
    }
    close_package(static_cast<uint16_t>(packages.size() + 1));
    // Counts images, not blocks: the two_packages case says 2 although its second image is split
    // over two packages.
    PackageInfo info{static_cast<uint16_t>(images.size()), {}};
    std::memcpy(info.packet_version, packet_version, std::strlen(packet_version));
    store_package_info(packages[0].data() + kPackageHeaderSize, info);

    Bytes file;
    for (Bytes& plain : packages) {
        // The offset counts plain bytes, so the header is completed before the words are reversed.
        // One byte holds the total, hence at most 255 packages.
        plain[kHeaderTotalNumOffset] = static_cast<uint8_t>(packages.size());
        const size_t at = file.size();
        file.resize(at + plain.size());
        reverse_words(file.data() + at, plain.data(), plain.size());
    }
    const std::string text = network_info_text("BGR");
    Bytes records;
    Bytes archive;
    EXPECT_EQ(
        register_trailer_in_memory(text.data(), text.size(), "network_info.txt", records, archive),
        0);
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

// Vendrak's steps, in-process, in the working directory.
RunStatus run_vendrak(std::vector<std::string> words) {
    // The pointers refer to the strings of words, which is taken by value so that they stay
    // writable and alive until the call returns.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return run_vendrak_steps(static_cast<int>(words.size()), argv.data());
}

// Standard output and error go to /dev/null for a while: the converter's
// "format ok" and the loaders' lines would flood the test log.
struct QuietOutput {
    int saved_out = dup(STDOUT_FILENO);
    int saved_err = dup(STDERR_FILENO);
    QuietOutput() {
        // Text buffered earlier belongs to the real log and has to leave before the descriptors
        // change. The destructor flushes for the opposite reason, so that quiet text ends in
        // /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, STDOUT_FILENO);
        dup2(saved_err, STDERR_FILENO);
        close(saved_out);
        close(saved_err);
    }
};

// Enters dir and goes back on destruction. The directory belongs to the whole process, so relative
// names change their meaning everywhere while one of these lives.
struct WorkingDirectory {
    std::string saved;
    explicit WorkingDirectory(const std::string& dir) {
        char path[4096];
        saved = getcwd(path, sizeof path) != nullptr ? path : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~WorkingDirectory() { (void)!chdir(saved.c_str()); }
};

struct Outcome {
    bool sound = false;
    bool layout = false;
    std::string failure;  // a broken promise, empty when none
};

// Checks one file and, as far as the check promises it, rebuilds it both ways.
Outcome check_and_rebuild(const Bytes& bytes) {
    Outcome outcome;
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    TsbModel model;
    // A damaged file must still be readable and checkable: damage shows in check and not as an
    // error status, so both calls have to succeed for each mutation.
    EXPECT_TRUE(read_tsb(source, model).ok());
    CheckResult check;
    EXPECT_TRUE(check_tsb(source, model, check).ok());
    outcome.sound = check.sound();
    outcome.layout = check.layout_problem.empty();
    // An empty layout_problem is the stronger promise and has to imply a sound file. The reverse
    // is allowed: a sound file with a layout problem is rebuilt with the converter alone.
    if (outcome.layout && !outcome.sound) {
        outcome.failure = "an unsound file has an empty layout_problem";
        return outcome;
    }
    if (!outcome.sound) {
        return outcome;
    }
    TempDir dir;
    const std::string out = dir.path("x");
    ExtractReport report;
    const InspectOutcome extracted =
        extract_tsb_into(source, model, true, check.layout_problem, out, report);
    if (!extracted.ok()) {
        outcome.failure = "a sound file is not extracted: " + extracted.message;
        return outcome;
    }
    const std::string lvq_rebuild = out + "/rebuilt_from_lvq.tsb";
    if (convert_lvq_file((out + "/packages.lvq").c_str(), lvq_rebuild.c_str(),
                         (out + "/network_info.txt").c_str()) != RunStatus::Ok ||
        read_file(lvq_rebuild) != bytes) {
        outcome.failure = "sound, but Ostrel on the extracted files writes other bytes";
        return outcome;
    }
    if (!outcome.layout) {
        return outcome;
    }
    std::vector<std::string> words = {"Vendrak", "-r", "network_info.txt"};
    // Without a packet version there is no -v at all, as in the two_packages case.
    const VersionText packet = packet_version_word(model.packages[0].info_fields.packet_version);
    if (!packet.text.empty()) {
        words.insert(words.end(), {"-v", packet.text});
    }
    words.insert(words.end(), {"-o", "rebuilt", "params.txt"});
    // Declared outside the block so that the old directory is back before the rebuilt file is
    // read.
    RunStatus status;
    {
        WorkingDirectory here(out);
        status = run_vendrak(words);
    }
    if (status != RunStatus::Ok || read_file(out + "/rebuilt.tsb") != bytes) {
        outcome.failure =
            "layout_problem is empty, but Vendrak on the extracted files writes "
            "other bytes";
    }
    return outcome;
}

// One to three changed bytes, a third of them where the records are.
Bytes mutate(const Bytes& original, const std::vector<uint64_t>& structure, std::mt19937& random) {
    static const uint8_t kValues[] = {0x00, 0x01, 0x02, 0x0F, 0x10, 0x20, 0x30, 0x31,
                                      0x39, 0x0A, 0x0D, 0x3D, 0x7F, 0x80, 0xFF, 0x09};
    Bytes bytes = original;
    // One change in half of the files, two or three in a quarter each.
    const int changes = random() % 2 == 0 ? 1 : 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < changes; ++i) {
        // Half of the draws take an offset from structure, the others any byte of the file. Two
        // draws may meet at one offset, and a value may equal the byte it replaces, so a result
        // can be the original again.
        const uint64_t at =
            random() % 2 == 0 ? structure[random() % structure.size()] : random() % bytes.size();
        switch (random() % 3) {
            case 0:
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 1:
                bytes[at] = kValues[random() % sizeof kValues];
                break;
            default:
                bytes[at] = static_cast<uint8_t>(random());
                break;
        }
    }
    return bytes;
}

// Offsets of the record bytes of a sound file: package headers, image
// headers and their last 16 data bytes, end records, and the whole trailer.
std::vector<uint64_t> structure_of(const Bytes& bytes) {
    const ByteSource source = byte_source_from_memory(bytes.data(), bytes.size());
    TsbModel model;
    EXPECT_TRUE(read_tsb(source, model).ok());
    std::vector<uint64_t> offsets;
    const auto add = [&](uint64_t from, uint64_t to) {
        for (uint64_t at = from; at < to; ++at) {
            offsets.push_back(at);
        }
    };
    for (const PackageRecord& package : model.packages) {
        add(package.offset, package.offset + kPackageHeaderSize + (package.has_info ? 32 : 0));
        for (const ImageRecord& image : package.images) {
            const uint64_t block = package.offset + image.position;
            add(block, block + kImageHeaderSize);
            const uint64_t end = block + kImageHeaderSize + image.area_size;
            add(end - image.tail_length, end);
        }
        add(package.offset + package.length - kPackageEndSize, package.offset + package.length);
    }
    add(model.trailer.offset, bytes.size());
    return offsets;
}

struct PropertyCase {
    const char* name;
    std::vector<Image> images;
    const char* packet_version;
    int mutations;
};

void PrintTo(const PropertyCase& c, std::ostream* out) {
    *out << c.name;
}

class SoundProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(SoundProperty, SoundFilesRebuildByteForByte) {
    const PropertyCase& c = GetParam();
    const Bytes base = sound_file(c.images, c.packet_version);
    // The unchanged file must keep both promises first; otherwise the counts and failures of its
    // mutations would tell nothing.
    const Outcome start = check_and_rebuild(base);
    ASSERT_TRUE(start.sound && start.layout && start.failure.empty()) << start.failure;

    const std::vector<uint64_t> structure = structure_of(base);
    // A fixed seed gives the same mutations in each run, so a reported number leads back to the
    // same file.
    std::mt19937 random(20260);
    // Collected here and reported after QuietOutput is gone: a failure message printed earlier
    // would go to /dev/null.
    std::vector<std::string> failures;
    int sound = 0;
    int layout = 0;
    {
        QuietOutput quiet;
        for (int i = 0; i < c.mutations; ++i) {
            const Bytes bytes = mutate(base, structure, random);
            const Outcome outcome = check_and_rebuild(bytes);
            sound += outcome.sound ? 1 : 0;
            layout += outcome.layout ? 1 : 0;
            if (!outcome.failure.empty()) {
                // Offset, old and new value of each changed byte; mutate() keeps the size, so both
                // files can be indexed alike.
                std::string changed;
                for (size_t at = 0; at < bytes.size(); ++at) {
                    if (bytes[at] != base[at]) {
                        changed += " " + std::to_string(at) + ":" + std::to_string(base[at]) +
                                   "->" + std::to_string(bytes[at]);
                    }
                }
                failures.push_back("mutation " + std::to_string(i) + " (" + changed +
                                   "): " + outcome.failure);
            }
        }
    }
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
    // The loop would pass without proving anything if hardly any mutation stayed sound. With 1500
    // mutations more than 75 must be sound and more than 37 free of a layout problem; with 60,
    // more than 3 and more than 1.
    RecordProperty("sound", sound);
    RecordProperty("layout", layout);
    // The property was put to the test both ways.
    EXPECT_GT(sound, c.mutations / 20) << "sound " << sound << ", layout " << layout;
    EXPECT_GT(layout, c.mutations / 40) << "sound " << sound << ", layout " << layout;
}

// The first case has short images in one package, one with the odd length 33 and a version holding
// spaces and '#'. The second has an image too long for one package and no packet version.
const PropertyCase kPropertyCases[] = {
    {"one_package",
     {{4, 0x100, 100, "FW-A 1.0"}, {9, 0x9000, 33, "v9 #x "}, {16, 0x80000000, 40, "NET"}},
     "PV-1",
     1500},
    {"two_packages", {{8, 0x100, 5000, "DSP"}, {16, 0xFFFFF000, kPackageMaxSize, "NET-2"}}, "", 60},
};

INSTANTIATE_TEST_SUITE_P(Files, SoundProperty, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
