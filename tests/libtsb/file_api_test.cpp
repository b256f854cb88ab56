// The C API's reading side, as a flashing tool or a test rig uses it: every
// answer about a file is checked against what tsbinfo says about the same
// file (its --json document) and against sha256sum.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "process_runner.h"
#include "test_files.h"
#include "tsb.h"
#include "tsb_sets.h"

using nlohmann::json;

namespace {

struct FileDeleter {
    void operator()(tsb_file* file) const { tsb_file_free(file); }
};
using FileHandle = std::unique_ptr<tsb_file, FileDeleter>;

FileHandle new_handle() {
    FileHandle file(tsb_file_new());
    EXPECT_NE(file, nullptr);
    return file;
}

std::string sha256sum_of(const Bytes& bytes) {
    TempDir dir;
    write_file(dir.path("data"), bytes);
    const ProcessResult sum = run_process("/usr/bin/sha256sum", {"sha256sum", "data"}, dir.root);
    return sum.out.substr(0, 64);
}

// Files of every kind the library meets, made once by the real programs.
struct FileSet {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;  // name, path
};

FileSet* g_set = nullptr;

class LibraryFiles : public ::testing::Environment {
  public:
    void SetUp() override {
        g_set = new FileSet;
        FileSet& set = *g_set;
        const std::string example = build_example(set.dir, example_params());
        set.files.push_back({"example", example});
        TempDir& dir = set.dir;
        // A set of seven packages: the largest a set can be.
        SetRecipe largest{"largest",
                          {{16, pattern_bytes(6815744, 4), 0x80000000, "NET-7"},
                           {4, pattern_bytes(1000, 5), 0x1000, "MAIN"}},
                          "BGR",
                          "SEVEN"};
        const std::string largest_dir = dir.path("largest");
        mkdir(largest_dir.c_str(), 0755);
        set.files.push_back({"largest", build_in(largest_dir, largest)});
        const std::string weights_dir = dir.path("weights");
        mkdir(weights_dir.c_str(), 0755);
        set.files.push_back(
            {"weights_only",
             build_in(
                 weights_dir,
                 {"weights_only", {{16, pattern_bytes(5000, 3), 0x80000000, "NET-1"}}, "Y", ""})});
        const std::string firmware_dir = dir.path("firmware");
        mkdir(firmware_dir.c_str(), 0755);
        set.files.push_back(
            {"firmware_only",
             build_in(firmware_dir,
                      {"firmware_only", {{4, pattern_bytes(100, 1), 0x100000, "FW"}}, "RGB", ""})});
        // The example's packages as a plain package file, and Ostrel's .tsb of it.
        const ProcessResult extract = run_tsbinfo({"--extract", "x", example}, dir.root);
        EXPECT_EQ(extract.exit_status, 0) << extract.err;
        set.files.push_back({"plain_lvq", dir.path("x/packages.lvq")});
        const ProcessResult ostrel = run_process(
            OSTREL_BIN,
            {"Ostrel", "-r", "x/network_info.txt", "-o", "ostrel.tsb", "x/packages.lvq"}, dir.root);
        EXPECT_EQ(ostrel.exit_status, 0) << ostrel.out << ostrel.err;
        set.files.push_back({"ostrel", dir.path("ostrel.tsb")});
        // Damaged copies of the example: cut inside its second package, and
        // a byte of the first image and of the trailer changed.
        Bytes bytes = read_file(example);
        write_file(dir.path("cut.tsb"), Bytes(bytes.begin(), bytes.begin() + 1200000));
        set.files.push_back({"cut", dir.path("cut.tsb")});
        bytes[100] ^= 0x5A;
        bytes[bytes.size() - 700] ^= 0x01;
        write_file(dir.path("flipped.tsb"), bytes);
        set.files.push_back({"flipped", dir.path("flipped.tsb")});
        write_text(dir.path("text.tsb"), "not a download file\n");
        set.files.push_back({"not_tsb", dir.path("text.tsb")});
    }
    void TearDown() override { delete g_set; }

  private:
    static std::string build_in(const std::string& path, const SetRecipe& recipe) {
        // build_set works in a TempDir; copy the result where it stays.
        TempDir scratch;
        const std::string built = build_set(scratch, recipe);
        const std::string kept = path + "/set.tsb";
        write_file(kept, read_file(built));
        return kept;
    }
};

const ::testing::Environment* const kFiles = ::testing::AddGlobalTestEnvironment(new LibraryFiles);

json tsbinfo_json(const std::string& path) {
    const ProcessResult report = run_tsbinfo({"--json", path});
    return json::parse(report.out, nullptr, false);
}

std::string text_or_null(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string digest(tsb_file* file, tsb_digest_kind kind, size_t index = 0, size_t sub = 0) {
    const char* hex = nullptr;
    const int status = tsb_get_digest(file, kind, index, sub, &hex);
    if (status == TSB_E_ABSENT) {
        return "";
    }
    EXPECT_EQ(status, TSB_OK) << tsb_file_error(file);
    return hex == nullptr ? "" : hex;
}

std::vector<json> problems_of(tsb_file* file, bool warnings) {
    std::vector<json> list;
    const size_t count = warnings ? tsb_warning_count(file) : tsb_problem_count(file);
    for (size_t i = 0; i < count; ++i) {
        tsb_problem problem{};
        EXPECT_EQ(
            warnings ? tsb_get_warning(file, i, &problem) : tsb_get_problem(file, i, &problem),
            TSB_OK);
        list.push_back(
            {{"id", problem.id}, {"message", problem.message}, {"offset", problem.offset}});
    }
    return list;
}

std::vector<json> listed(const json& list) {
    std::vector<json> out;
    for (const json& entry : list) {
        out.push_back(
            {{"id", entry["id"]}, {"message", entry["message"]}, {"offset", entry["offset"]}});
    }
    return out;
}

// Everything the library says of the open file, next to tsbinfo's document.
void expect_as_tsbinfo(tsb_file* file, const json& doc) {
    int sound = -1;
    ASSERT_EQ(tsb_check(file, &sound), TSB_OK) << tsb_file_error(file);
    EXPECT_EQ(sound == 1, doc["sound"].get<bool>());
    EXPECT_EQ(problems_of(file, false), listed(doc["problems"]));
    EXPECT_EQ(problems_of(file, true), listed(doc["warnings"]));

    tsb_summary summary{};
    ASSERT_EQ(tsb_get_summary(file, &summary), TSB_OK);
    EXPECT_EQ(summary.file_size, doc["file_size"].get<uint64_t>());
    EXPECT_EQ(digest(file, TSB_DIGEST_FILE), doc["sha256"].get<std::string>());
    EXPECT_EQ(digest(file, TSB_DIGEST_PACKAGE_SET), text_or_null(doc["packages_sha256"]));

    const json& packages = doc["packages"];
    ASSERT_EQ(summary.package_count, packages.size());
    for (size_t k = 0; k < packages.size(); ++k) {
        const json& expected = packages[k];
        tsb_package package{};
        ASSERT_EQ(tsb_get_package(file, k, &package), TSB_OK);
        EXPECT_EQ(package.offset, expected["offset"].get<uint64_t>());
        EXPECT_EQ(package.length, expected["length"].get<uint32_t>());
        EXPECT_EQ(package.download_size, expected["download_size"].get<uint32_t>());
        EXPECT_EQ(package.current_num, expected["current_num"].get<uint16_t>());
        EXPECT_EQ(package.total_num, expected["total_num"].get<uint16_t>());
        EXPECT_EQ(package.flag, expected["hdr_flag"].get<uint8_t>());
        EXPECT_EQ(digest(file, TSB_DIGEST_PACKAGE, k), text_or_null(expected["sha256"]));
        ASSERT_EQ(package.image_count, expected["images"].size());
        for (size_t i = 0; i < package.image_count; ++i) {
            const json& image_doc = expected["images"][i];
            tsb_image image{};
            ASSERT_EQ(tsb_get_image(file, k, i, &image), TSB_OK);
            EXPECT_EQ(image.target_id, image_doc["target_id"].get<uint32_t>());
            EXPECT_EQ(image.target_addr, image_doc["target_addr"].get<uint32_t>());
            EXPECT_EQ(image.image_size, image_doc["image_size"].get<uint32_t>());
            EXPECT_EQ(image.data_length, image_doc["data_length"].get<uint32_t>());
            EXPECT_EQ(std::string(image.version), image_doc["version"].get<std::string>());
            // tsbinfo numbers the chunks from 1.
            const json& chunk = image_doc["weights_chunk"];
            EXPECT_EQ(image.chunk_index, chunk.is_null() ? -1 : chunk["number"].get<int>() - 1);
            const std::string image_digest = digest(file, TSB_DIGEST_IMAGE, k, i);
            EXPECT_EQ(image_digest, text_or_null(image_doc["sha256"]));
            if (image.whole) {
                Bytes data(image.data_length);
                size_t length = 0;
                ASSERT_EQ(tsb_read_image(file, k, i, data.data(), data.size(), &length), TSB_OK);
                EXPECT_EQ(length, data.size());
                EXPECT_EQ(sha256sum_of(data), image_digest);
            }
        }
    }

    tsb_weights weights{};
    const int has_weights = tsb_get_weights(file, &weights);
    if (doc["weights"].is_null()) {
        EXPECT_EQ(has_weights, TSB_E_ABSENT);
    } else {
        ASSERT_EQ(has_weights, TSB_OK);
        EXPECT_EQ(weights.chunk_count, doc["weights"]["chunks"].get<size_t>());
        EXPECT_EQ(weights.size, doc["weights"]["size"].get<uint64_t>());
        EXPECT_EQ(digest(file, TSB_DIGEST_WEIGHTS), text_or_null(doc["weights"]["sha256"]));
        if (weights.whole) {
            size_t length = 0;
            EXPECT_EQ(tsb_read_weights(file, nullptr, 0, &length), TSB_E_SPACE);
            EXPECT_EQ(length, weights.size);
            Bytes data(length);
            ASSERT_EQ(tsb_read_weights(file, data.data(), data.size(), &length), TSB_OK);
            EXPECT_EQ(sha256sum_of(data), doc["weights"]["sha256"].get<std::string>());
        }
    }

    const json members = doc.contains("trailer") && doc["trailer"].is_object()
                             ? doc["trailer"]["members"]
                             : json::array();
    ASSERT_EQ(tsb_member_count(file), members.size());
    for (size_t m = 0; m < members.size(); ++m) {
        tsb_member member{};
        ASSERT_EQ(tsb_get_member(file, m, &member), TSB_OK);
        EXPECT_EQ(member.name, members[m]["name"].get<std::string>());
        EXPECT_EQ(member.size, members[m]["size"].get<uint64_t>());
        EXPECT_EQ(member.mode, members[m]["mode"].get<uint32_t>());
        EXPECT_EQ(digest(file, TSB_DIGEST_MEMBER, m), text_or_null(members[m]["sha256"]));
        if (member.readable) {
            Bytes data(member.size);
            size_t length = 0;
            ASSERT_EQ(tsb_read_member(file, m, data.data(), data.size(), &length), TSB_OK);
            EXPECT_EQ(sha256sum_of(data), members[m]["sha256"].get<std::string>());
        }
    }

    const json registers = doc.contains("registers") ? doc["registers"] : json::array();
    ASSERT_EQ(tsb_register_count(file), registers.size());
    for (size_t r = 0; r < registers.size(); ++r) {
        tsb_register record{};
        ASSERT_EQ(tsb_get_register(file, r, &record), TSB_OK);
        EXPECT_EQ(record.address, registers[r]["address"].get<uint16_t>());
        EXPECT_EQ(record.size, registers[r]["width"].get<uint8_t>());
        EXPECT_EQ(record.value, registers[r]["value"].get<uint32_t>());
    }
}

class EveryFile : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryFile, SaysWhatTsbinfoSaysByPathDescriptorPipeAndMemory) {
    const auto& [name, path] = g_set->files.at(GetParam());
    SCOPED_TRACE(name);
    const json doc = tsbinfo_json(path);
    ASSERT_TRUE(doc.is_object()) << path;

    FileHandle by_path = new_handle();
    ASSERT_EQ(tsb_open_path(by_path.get(), path.c_str()), TSB_OK) << tsb_file_error(by_path.get());
    expect_as_tsbinfo(by_path.get(), doc);

    const Bytes bytes = read_file(path);
    FileHandle in_memory = new_handle();
    ASSERT_EQ(tsb_open_memory(in_memory.get(), bytes.data(), bytes.size()), TSB_OK);
    expect_as_tsbinfo(in_memory.get(), doc);

    // A descriptor: the caller keeps it, and its offset stays where it was.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileHandle by_fd = new_handle();
    ASSERT_EQ(tsb_open_fd(by_fd.get(), fd), TSB_OK) << tsb_file_error(by_fd.get());
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    expect_as_tsbinfo(by_fd.get(), doc);
    EXPECT_EQ(close(fd), 0);

    // A pipe is read whole.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    FileHandle by_pipe = new_handle();
    const int piped = tsb_open_fd(by_pipe.get(), ends[0]);
    writer.join();
    close(ends[0]);
    ASSERT_EQ(piped, TSB_OK) << tsb_file_error(by_pipe.get());
    expect_as_tsbinfo(by_pipe.get(), doc);
}

INSTANTIATE_TEST_SUITE_P(Files, EveryFile, ::testing::Range<size_t>(0, 9));

TEST(FileErrors, EachRefusalHasItsCodeAndOneLine) {
    TempDir dir;
    mkfifo(dir.path("fifo").c_str(), 0600);
    mkdir(dir.path("folder").c_str(), 0755);
    struct Case {
        std::string path;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {dir.path("missing.tsb"), TSB_E_INPUT,
         dir.path("missing.tsb") + ": cannot open: No such file or directory"},
        {dir.path("folder"), TSB_E_INPUT, dir.path("folder") + ": is a directory"},
        {dir.path("fifo"), TSB_E_INPUT, dir.path("fifo") + ": not a regular file"},
    };
    for (const Case& c : cases) {
        FileHandle file = new_handle();
        EXPECT_EQ(tsb_open_path(file.get(), c.path.c_str()), c.code) << c.path;
        EXPECT_EQ(tsb_file_error(file.get()), c.message);
        // Nothing is open after a failed open.
        tsb_summary summary{};
        EXPECT_EQ(tsb_get_summary(file.get(), &summary), TSB_E_STATE);
    }
    // "-" is a file of that name, not standard input.
    FileHandle dash = new_handle();
    EXPECT_EQ(tsb_open_path(dash.get(), "-"), TSB_E_INPUT);

    // Too much for memory is refused before anything is copied.
    FileHandle large = new_handle();
    const uint8_t byte = 0;
    EXPECT_EQ(tsb_open_memory(large.get(), &byte, (size_t{64} << 20) + 1), TSB_E_INPUT);
    EXPECT_NE(std::string(tsb_file_error(large.get())).find("64 MiB"), std::string::npos);

    // Null handles and pointers.
    int sound = 0;
    EXPECT_EQ(tsb_open_path(nullptr, "x"), TSB_E_ARGUMENT);
    EXPECT_EQ(tsb_check(nullptr, &sound), TSB_E_ARGUMENT);
    EXPECT_EQ(tsb_open_memory(large.get(), nullptr, 4), TSB_E_ARGUMENT);
    EXPECT_EQ(tsb_member_count(nullptr), 0u);
    EXPECT_STREQ(tsb_file_error(nullptr), "");
    tsb_file_free(nullptr);
}

TEST(FileErrors, IndexesBuffersAndMissingParts) {
    const std::string firmware_only = g_set->files.at(3).second;
    const std::string example = g_set->files.at(0).second;
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), example.c_str()), TSB_OK);
    tsb_package package{};
    tsb_image image{};
    EXPECT_EQ(tsb_get_package(file.get(), 2, &package), TSB_E_ARGUMENT);
    EXPECT_STREQ(tsb_file_error(file.get()), "no package 2");
    EXPECT_EQ(tsb_get_image(file.get(), 0, 99, &image), TSB_E_ARGUMENT);
    tsb_problem problem{};
    EXPECT_EQ(tsb_get_problem(file.get(), 0, &problem), TSB_E_STATE);  // not checked yet
    ASSERT_EQ(tsb_get_image(file.get(), 0, 0, &image), TSB_OK);
    Bytes small(image.data_length - 1);
    size_t length = 0;
    EXPECT_EQ(tsb_read_image(file.get(), 0, 0, small.data(), small.size(), &length), TSB_E_SPACE);
    EXPECT_EQ(length, image.data_length);
    const char* hex = nullptr;
    EXPECT_EQ(tsb_get_digest(file.get(), TSB_DIGEST_MEMBER, 5, 0, &hex), TSB_E_ABSENT);
    EXPECT_EQ(hex, nullptr);

    ASSERT_EQ(tsb_open_path(file.get(), firmware_only.c_str()), TSB_OK);
    tsb_weights weights{};
    EXPECT_EQ(tsb_get_weights(file.get(), &weights), TSB_E_ABSENT);
    EXPECT_EQ(tsb_get_digest(file.get(), TSB_DIGEST_WEIGHTS, 0, 0, &hex), TSB_E_ABSENT);

    // A cut file: the weights cannot be given whole.
    ASSERT_EQ(tsb_open_path(file.get(), g_set->files.at(6).second.c_str()), TSB_OK);
    ASSERT_EQ(tsb_get_weights(file.get(), &weights), TSB_OK);
    EXPECT_EQ(weights.whole, 0);
    Bytes room(weights.size);
    EXPECT_EQ(tsb_read_weights(file.get(), room.data(), room.size(), &length), TSB_E_DAMAGED);

    // Every code has a name.
    for (int code = TSB_OK; code >= TSB_E_INTERNAL; --code) {
        EXPECT_STRNE(tsb_strerror(code), "unknown error") << code;
    }
    EXPECT_STREQ(tsb_strerror(1), "unknown error");
    EXPECT_STREQ(tsb_strerror(TSB_E_DATA), "Data Error");
}

// An image of no bytes (found by the fuzzer) reads as nothing, with no buffer.
TEST(FileErrors, AnEmptyImageReadsWithoutABuffer) {
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), FIXTURE_DIR "/empty_image.tsb"), TSB_OK);
    bool seen = false;
    tsb_summary summary{};
    ASSERT_EQ(tsb_get_summary(file.get(), &summary), TSB_OK);
    for (size_t p = 0; p < summary.package_count; ++p) {
        tsb_package package{};
        ASSERT_EQ(tsb_get_package(file.get(), p, &package), TSB_OK);
        for (size_t i = 0; i < package.image_count; ++i) {
            tsb_image image{};
            ASSERT_EQ(tsb_get_image(file.get(), p, i, &image), TSB_OK);
            if (image.whole && image.data_length == 0) {
                size_t length = 1;
                EXPECT_EQ(tsb_read_image(file.get(), p, i, nullptr, 0, &length), TSB_OK);
                EXPECT_EQ(length, 0u);
                seen = true;
            }
        }
    }
    EXPECT_TRUE(seen);
}

TEST(FileErrors, AFileRewrittenAfterItWasOpenedIsNotJudged) {
    TempDir dir;
    const std::string path = dir.path("set.tsb");
    write_file(path, read_file(g_set->files.at(0).second));
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), path.c_str()), TSB_OK);
    // Appended to in place: the same inode, another size.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    int sound = 1;
    EXPECT_EQ(tsb_check(file.get(), &sound), TSB_E_CHANGED);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(tsb_file_error(file.get()), path + ": changed while it was read");
    tsb_summary summary{};
    EXPECT_EQ(tsb_get_summary(file.get(), &summary), TSB_E_STATE);
}

// Handles on several threads at once give what one thread alone gives.
TEST(FileThreads, HandlesOnFourThreadsAgreeWithOneThread) {
    struct Answer {
        int sound = -1;
        std::vector<std::string> ids;
        std::string file_digest;
        std::string weights_digest;
        size_t registers = 0;
        bool operator==(const Answer&) const = default;
    };
    auto answer = [](const std::string& path) {
        Answer a;
        FileHandle file(tsb_file_new());
        if (!file || tsb_open_path(file.get(), path.c_str()) != TSB_OK ||
            tsb_check(file.get(), &a.sound) != TSB_OK) {
            return a;
        }
        for (size_t i = 0; i < tsb_problem_count(file.get()); ++i) {
            tsb_problem problem{};
            tsb_get_problem(file.get(), i, &problem);
            a.ids.push_back(problem.id);
        }
        const char* hex = nullptr;
        if (tsb_get_digest(file.get(), TSB_DIGEST_FILE, 0, 0, &hex) == TSB_OK) {
            a.file_digest = hex;
        }
        if (tsb_get_digest(file.get(), TSB_DIGEST_WEIGHTS, 0, 0, &hex) == TSB_OK) {
            a.weights_digest = hex;
        }
        a.registers = tsb_register_count(file.get());
        return a;
    };
    std::vector<Answer> alone;
    for (const auto& entry : g_set->files) {
        alone.push_back(answer(entry.second));
    }
    std::vector<std::vector<Answer>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t f = 0; f < g_set->files.size(); ++f) {
                    // Each thread walks the files from another start.
                    const size_t k = (f + t) % g_set->files.size();
                    seen[t].push_back(answer(g_set->files[k].second));
                    if (!(seen[t].back() == alone[k])) {
                        seen[t].back().sound = -2;  // marks the disagreement
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (size_t t = 0; t < seen.size(); ++t) {
        for (const Answer& a : seen[t]) {
            EXPECT_NE(a.sound, -2) << "thread " << t;
        }
    }
}

}  // namespace
