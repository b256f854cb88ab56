// The C API's reading side, as a flashing tool or a test rig uses it: every
// answer about a file is checked against what tsbinfo says about the same
// file (its --json document) and against sha256sum.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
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

// Lets unique_ptr release a handle through the C API's own tsb_file_free, so a test that leaves
// early on a failed ASSERT still gives its handle back. The plain delete of unique_ptr would not
// do for an object the library made.
struct FileDeleter {
    void operator()(tsb_file* file) const { tsb_file_free(file); }
};
using FileHandle = std::unique_ptr<tsb_file, FileDeleter>;

// A null handle is recorded as a failure here but still returned, because EXPECT does not stop the
// caller. The handle starts with no file open; the tests then choose how to open it.
FileHandle new_handle() {
    FileHandle file(tsb_file_new());
    EXPECT_NE(file, nullptr);
    return file;
}

// An independent second opinion on the library's digests. The bytes are written to a scratch file
// and named relative to the scratch folder, where the program runs. sha256sum prints the digest
// first, 256 bits as 64 hex digits, and then the file name, so the first 64 characters are the
// answer. If the program prints nothing, substr gives an empty string, which then differs from any
// real digest.
std::string sha256sum_of(const Bytes& bytes) {
    TempDir dir;
    write_file(dir.path("data"), bytes);
    const ProcessResult sum = run_process("/usr/bin/sha256sum", {"sha256sum", "data"}, dir.root);
    return sum.out.substr(0, 64);
}

// Files of every kind the library meets, made once by the real programs.
struct FileSet {
    // The paths in files point into this folder, so the two live and go together. The folder also
    // serves as the working directory for the programs run in SetUp, which is why those can name
    // x/packages.lvq without a full path.
    TempDir dir;
    // Tests pick files by position, so the order of the push_back calls in SetUp is part of the
    // contract: 0 is the example, 3 is firmware_only and 6 is the cut copy. Putting a new file
    // anywhere but at the end shifts these meanings, and a longer list also needs a larger range
    // where EveryFile is instantiated.
    std::vector<std::pair<std::string, std::string>> files;  // name, path
};

// Null until the environment's SetUp has run, so it may be used in test bodies but not in static
// initialisers or in the arguments of a test suite's instantiation. Tests share the files and must
// leave them as they are; a test that changes a file works on its own copy.
FileSet* g_set = nullptr;

// Builds the shared files once per run instead of once per test. googletest calls SetUp before the
// first test and TearDown after the last one.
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
        // build_in gives its result the fixed name set.tsb, so each recipe needs a folder of its
        // own; in a shared folder a later set would overwrite an earlier one. The folder has to
        // exist before build_in writes to it.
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
        // The converter run below reads both files this extraction leaves in x, the package file
        // and network_info.txt, so the extraction has to come first. An EXPECT lets SetUp go on
        // after a failure, and the program's own error text is put in the report to show where the
        // trouble began.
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
        // Written before the bytes are changed below, so this copy is an exact prefix of the
        // example: its first 1200000 bytes agree and only the rest is gone. Swapping the two steps
        // would mix both kinds of damage in one file.
        write_file(dir.path("cut.tsb"), Bytes(bytes.begin(), bytes.begin() + 1200000));
        set.files.push_back({"cut", dir.path("cut.tsb")});
        // XOR with a value other than zero changes the byte whatever it held before. Storing a
        // fixed value could happen to match the old one and leave the file undamaged. The second
        // position is counted from the end so that it follows the trailer when the example's size
        // changes.
        bytes[100] ^= 0x5A;
        bytes[bytes.size() - 700] ^= 0x01;
        write_file(dir.path("flipped.tsb"), bytes);
        set.files.push_back({"flipped", dir.path("flipped.tsb")});
        write_text(dir.path("text.tsb"), "not a download file\n");
        set.files.push_back({"not_tsb", dir.path("text.tsb")});
    }
    void TearDown() override { delete g_set; }

  private:
    // The folder at path must already exist. The returned path points at the copy, not into
    // scratch, which is gone when this function returns.
    static std::string build_in(const std::string& path, const SetRecipe& recipe) {
        // build_set works in a TempDir; copy the result where it stays.
        TempDir scratch;
        const std::string built = build_set(scratch, recipe);
        const std::string kept = path + "/set.tsb";
        write_file(kept, read_file(built));
        return kept;
    }
};

// The initialiser registers the environment before main starts the tests. googletest takes
// ownership of the object, so nothing here deletes it; the constant exists to have the call made
// during static initialisation.
const ::testing::Environment* const kFiles = ::testing::AddGlobalTestEnvironment(new LibraryFiles);

// With exceptions switched off, output that is no JSON comes back as a discarded value, which is
// not an object. Callers therefore assert is_object before they look inside. The exit status is
// not looked at here; what the document says is what counts.
json tsbinfo_json(const std::string& path) {
    const ProcessResult report = run_tsbinfo({"--json", path});
    return json::parse(report.out, nullptr, false);
}

// Turns tsbinfo's null into the same empty string that digest() gives for TSB_E_ABSENT, so that
// "no digest" on both sides compares equal and a digest on one side alone does not.
std::string text_or_null(const json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// index and sub narrow the kind: a package or member number goes in index, and for an image index
// is its package and sub its place there. Both stay 0 for digests of the whole file. An absent
// digest is a normal answer and gives an empty string; any other failure is recorded as a test
// failure with the handle's message.
std::string digest(tsb_file* file, tsb_digest_kind kind, size_t index = 0, size_t sub = 0) {
    const char* hex = nullptr;
    const int status = tsb_get_digest(file, kind, index, sub, &hex);
    if (status == TSB_E_ABSENT) {
        return "";
    }
    EXPECT_EQ(status, TSB_OK) << tsb_file_error(file);
    return hex == nullptr ? "" : hex;
}

// Puts the library's list in the form that listed() gives tsbinfo's, so that whole vectors can be
// compared, order included. The problem list needs an earlier tsb_check on the handle; before it
// tsb_get_problem answers TSB_E_STATE. The texts are copied into JSON values and do not depend on
// the handle afterwards.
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

// Keeps just the three keys that the C struct also carries, so further keys in tsbinfo's entries
// do not count as a difference. The entries are const, and reading a key that is not there is
// undefined for a const json, so each entry must hold all three.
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
    // Starts at a value that is neither sound nor unsound, so a call that returned TSB_OK without
    // storing an answer would not pass for a sound file. The check comes first because the problem
    // and warning lists below depend on it. A failed ASSERT leaves this function alone; the
    // calling test goes on with its next handle.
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
    // Has to be an ASSERT: the loop takes its bound from the document and uses the same k on both
    // sides, so differing counts would only bring a string of follow-up failures. The image,
    // member and register loops below are guarded in the same way.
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
        // Its bytes in plain order are those the digest is of; as stored,
        // each word reversed unless the file is a plain package file.
        size_t length = 0;
        // A null buffer with capacity 0 asks for the size: the call answers TSB_E_SPACE and still
        // stores the length needed. The buffers are then made exactly that long, which also shows
        // that a buffer with no byte to spare is enough.
        EXPECT_EQ(tsb_read_package(file, k, TSB_ORDER_PLAIN, nullptr, 0, &length), TSB_E_SPACE);
        ASSERT_EQ(length, package.length);
        Bytes plain(length);
        Bytes stored(length);
        ASSERT_EQ(tsb_read_package(file, k, TSB_ORDER_PLAIN, plain.data(), plain.size(), &length),
                  TSB_OK)
            << tsb_file_error(file);
        ASSERT_EQ(
            tsb_read_package(file, k, TSB_ORDER_STORED, stored.data(), stored.size(), &length),
            TSB_OK);
        // tsbinfo may give null for a package's digest, and then there is nothing to hold the
        // bytes against. The reads above must succeed even so, and the comparison of the two byte
        // orders below is made in either case.
        if (expected["sha256"].is_string()) {
            EXPECT_EQ(sha256sum_of(plain), expected["sha256"].get<std::string>());
        }
        // Undoes the stored order by hand: in a file that is not plain, the stored bytes 01 02 03
        // 04 become 04 03 02 01. The bound w + 4 <= size leaves an incomplete last word as it is;
        // with 10 bytes the words at 0 and 4 are turned and bytes 8 and 9 stay. For a plain file
        // both orders must already agree.
        Bytes reversed = stored;
        if (!summary.plain) {
            for (size_t w = 0; w + 4 <= reversed.size(); w += 4) {
                std::reverse(reversed.begin() + static_cast<long>(w),
                             reversed.begin() + static_cast<long>(w) + 4);
            }
        }
        EXPECT_EQ(reversed, plain);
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
            // The C API counts chunks from 0 and uses -1 for an image that is no weights chunk. So
            // chunk number 1 in the document must be index 0 here, and a null chunk must be -1,
            // which no real chunk can have.
            EXPECT_EQ(image.chunk_index, chunk.is_null() ? -1 : chunk["number"].get<int>() - 1);
            const std::string image_digest = digest(file, TSB_DIGEST_IMAGE, k, i);
            EXPECT_EQ(image_digest, text_or_null(image_doc["sha256"]));
            // An image that is not whole has no complete data to read, so its bytes are left
            // alone; its digest has been compared with the document's answer just above. For a
            // whole image the buffer has exactly data_length bytes, and the bytes read must give
            // the digest the library reported.
            if (image.whole) {
                Bytes data(image.data_length);
                size_t length = 0;
                ASSERT_EQ(tsb_read_image(file, k, i, data.data(), data.size(), &length), TSB_OK);
                EXPECT_EQ(length, data.size());
                EXPECT_EQ(sha256sum_of(data), image_digest);
            }
        }
    }

    // The plain package file: every package in plain order.
    size_t set_length = 0;
    // The size query already tells whether the package file can be given. If it can, the answer is
    // TSB_E_SPACE with the length; if not, the failure comes here, before any buffer is made, and
    // it must leave a message on the handle. Which of the two is expected follows from whether
    // tsbinfo has a digest for the packages.
    const int set_status = tsb_read_package_file(file, nullptr, 0, &set_length);
    if (doc["packages_sha256"].is_string()) {
        ASSERT_EQ(set_status, TSB_E_SPACE);
        Bytes set(set_length);
        ASSERT_EQ(tsb_read_package_file(file, set.data(), set.size(), &set_length), TSB_OK);
        EXPECT_EQ(sha256sum_of(set), doc["packages_sha256"].get<std::string>());
    } else {
        EXPECT_TRUE(set_status == TSB_E_DAMAGED || set_status == TSB_E_ABSENT) << set_status;
        EXPECT_NE(std::string(tsb_file_error(file)), "");
    }

    tsb_weights weights{};
    const int has_weights = tsb_get_weights(file, &weights);
    // A file without weights answers TSB_E_ABSENT, which is different from weights that are there
    // but incomplete: those give TSB_OK with whole at 0, and their bytes are then not read here.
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

    // The contains test must come first, since reading a missing key of a const json is undefined.
    // A document without a trailer is treated as an empty member list, so the library must then
    // count 0 members rather than report an error.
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
        // The digest is compared for members that cannot be read too, where null in the document
        // stands for absent. Reading the bytes is tried just for readable ones, with a buffer of
        // exactly the member's size.
        EXPECT_EQ(digest(file, TSB_DIGEST_MEMBER, m), text_or_null(members[m]["sha256"]));
        if (member.readable) {
            Bytes data(member.size);
            size_t length = 0;
            ASSERT_EQ(tsb_read_member(file, m, data.data(), data.size(), &length), TSB_OK);
            EXPECT_EQ(sha256sum_of(data), members[m]["sha256"].get<std::string>());
        }
    }

    // Handled like the members: no registers key means that the library has to count 0 records.
    // tsbinfo's width is the size field of the C struct.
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

// Read callbacks over bytes held by the caller, in pieces of at most 1000 bytes.
struct PieceReader {
    const Bytes* bytes;
    size_t at;
    int closed;
    static ptrdiff_t read(void* context, void* buffer, size_t size) {
        auto* self = static_cast<PieceReader*>(context);
        // The smallest of three limits: what was asked for, the piece size, and what is left. At
        // the end the last one is 0, so the function returns 0, which tells the reader that the
        // data is over. The subtraction cannot wrap because at grows by n, and n is at most what
        // is left.
        const size_t n = std::min({size, size_t{1000}, self->bytes->size() - self->at});
        std::memcpy(buffer, self->bytes->data() + self->at, n);
        self->at += n;
        return static_cast<ptrdiff_t>(n);
    }
    // Counts instead of setting a flag, so that a second close would be seen as well as a missing
    // one.
    static int close(void* context) {
        ++static_cast<PieceReader*>(context)->closed;
        return 0;
    }
};

// Gives the words tsbinfo uses for the edge. Any value other than TSB_EDGE_REFUSED becomes "one
// more package", so an edge added to the enum would need a case of its own here.
json edge_json(tsb_headroom_edge edge) {
    return edge == TSB_EDGE_REFUSED ? "refused" : "one more package";
}

// The analysis tsbinfo reports: headroom, the network and its tensors, the
// register records' groups and the network they imply.
void expect_analysis_as_tsbinfo(tsb_file* file, const json& doc) {
    tsb_headroom headroom{};
    ASSERT_EQ(tsb_get_headroom(file, &headroom), TSB_OK) << tsb_file_error(file);
    const json& room = doc["headroom"];
    // The C struct marks a missing group of numbers with a flag, the document with null. The flag
    // decides first, so a number is compared just when it is given: a weights figure of 0 with
    // given set must be 0 in the document and not null. The firmware fields have a flag of their
    // own, and the note uses a null pointer.
    EXPECT_EQ(headroom.given ? json(headroom.weights) : json(nullptr), room["weights"]);
    EXPECT_EQ(headroom.given ? edge_json(headroom.weights_edge) : json(nullptr),
              room["weights_edge"]);
    EXPECT_EQ(headroom.given ? json(headroom.weights_to_limit) : json(nullptr),
              room["weights_to_limit"]);
    EXPECT_EQ(headroom.firmware_given ? json(headroom.firmware) : json(nullptr), room["firmware"]);
    EXPECT_EQ(headroom.firmware_given ? edge_json(headroom.firmware_edge) : json(nullptr),
              room["firmware_edge"]);
    EXPECT_EQ(headroom.note != nullptr ? json(headroom.note) : json(nullptr), room["note"]);

    tsb_network_info info{};
    const int has_info = tsb_get_network_info(file, &info);
    const json& described = doc["network_info"];
    // Without network information both calls answer TSB_E_ABSENT, even for index 0. With it, an
    // index equal to the count is TSB_E_ARGUMENT. A caller can so tell a file that has no such
    // part from a wrong index.
    if (described.is_null()) {
        EXPECT_EQ(has_info, TSB_E_ABSENT);
        tsb_network network{};
        EXPECT_EQ(tsb_get_network(file, 0, &network), TSB_E_ABSENT);
    } else {
        ASSERT_EQ(has_info, TSB_OK) << tsb_file_error(file);
        EXPECT_EQ(info.network_id ? json(info.network_id) : json(nullptr), described["networkID"]);
        EXPECT_EQ(info.ap_param_size ? json(info.ap_param_size) : json(nullptr),
                  described["apParamSize"]);
        ASSERT_EQ(info.network_count, described["networks"].size());
        for (size_t n = 0; n < info.network_count; ++n) {
            const json& shown = described["networks"][n];
            tsb_network network{};
            ASSERT_EQ(tsb_get_network(file, n, &network), TSB_OK);
            // Built as one object and compared whole, so a key that tsbinfo adds or drops fails
            // the test as well as a differing value. The same is done for the output tensors and
            // for the implied network below.
            const json input = {{"width", network.width},
                                {"height", network.height},
                                {"aligned_width", network.aligned_width},
                                {"aligned_height", network.aligned_height},
                                {"format", network.format},
                                {"format_code", network.format_code},
                                {"size", network.input_size}};
            EXPECT_EQ(input, shown["input"]);
            EXPECT_EQ(network.dnn_header_size, shown["dnn_header_size"].get<uint16_t>());
            ASSERT_EQ(network.output_count, shown["outputs"].size());
            for (size_t o = 0; o < network.output_count; ++o) {
                tsb_tensor tensor{};
                ASSERT_EQ(tsb_get_output_tensor(file, n, o, &tensor), TSB_OK);
                const json output = {{"dimension_size", tensor.dimension_size},
                                     {"padding", tensor.padding},
                                     {"bytes_per_element", tensor.bytes_per_element},
                                     {"size", tensor.size}};
                EXPECT_EQ(output, shown["outputs"][o]);
            }
            tsb_tensor tensor{};
            EXPECT_EQ(tsb_get_output_tensor(file, n, network.output_count, &tensor),
                      TSB_E_ARGUMENT);
        }
        tsb_network network{};
        EXPECT_EQ(tsb_get_network(file, info.network_count, &network), TSB_E_ARGUMENT);
    }

    const json registers = doc.contains("registers") ? doc["registers"] : json::array();
    for (size_t r = 0; r < registers.size(); ++r) {
        const char* group = nullptr;
        ASSERT_EQ(tsb_get_register_group(file, r, &group), TSB_OK);
        EXPECT_EQ(json(group), registers[r]["group"]);
    }
    const char* group = nullptr;
    // The index equals the count, so it is one past the last record. For a file without records
    // this is index 0, and the answer is still TSB_E_ARGUMENT rather than TSB_E_ABSENT.
    EXPECT_EQ(tsb_get_register_group(file, registers.size(), &group), TSB_E_ARGUMENT);

    tsb_register_network implied{};
    const int has_network = tsb_get_register_network(file, &implied);
    if (doc["network"].is_null()) {
        EXPECT_EQ(has_network, TSB_E_ABSENT);
    } else {
        ASSERT_EQ(has_network, TSB_OK);
        const json network = {{"sequence", implied.sequence},
                              {"mode", implied.mode},
                              {"input_units", implied.input_units},
                              {"output_units", implied.output_units},
                              {"unit_size", implied.unit_size}};
        EXPECT_EQ(network, doc["network"]);
    }
}

// The parameter is a position in g_set->files and not a path, because the parameters are made
// before SetUp has built the files.
class EveryFile : public ::testing::TestWithParam<size_t> {};

TEST_P(EveryFile, SaysWhatTsbinfoSaysByPathDescriptorPipeAndMemory) {
    const auto& [name, path] = g_set->files.at(GetParam());
    SCOPED_TRACE(name);
    const json doc = tsbinfo_json(path);
    // Stops before anything is compared if tsbinfo gave no usable document. The damaged files and
    // the text file must get a document too, and every open below must succeed for them: damage is
    // told by tsb_check, not by the open.
    ASSERT_TRUE(doc.is_object()) << path;

    FileHandle by_path = new_handle();
    ASSERT_EQ(tsb_open_path(by_path.get(), path.c_str()), TSB_OK) << tsb_file_error(by_path.get());
    expect_as_tsbinfo(by_path.get(), doc);
    expect_analysis_as_tsbinfo(by_path.get(), doc);
    // Without tsb_check first, the analysis checks the file itself.
    FileHandle unchecked = new_handle();
    ASSERT_EQ(tsb_open_path(unchecked.get(), path.c_str()), TSB_OK);
    expect_analysis_as_tsbinfo(unchecked.get(), doc);
    // The digests come out the same when a helper thread may share the work.
    FileHandle helped = new_handle();
    ASSERT_EQ(tsb_file_set_helper_thread(helped.get(), 1), TSB_OK);
    ASSERT_EQ(tsb_open_path(helped.get(), path.c_str()), TSB_OK);
    expect_as_tsbinfo(helped.get(), doc);

    // Used three times below: as the memory to open, as the source of the callbacks and as what is
    // written into the pipe. It is declared before the handles that are opened from it and so is
    // destroyed after them.
    const Bytes bytes = read_file(path);
    FileHandle in_memory = new_handle();
    ASSERT_EQ(tsb_open_memory(in_memory.get(), bytes.data(), bytes.size()), TSB_OK);
    expect_as_tsbinfo(in_memory.get(), doc);

    // Read callbacks that give odd pieces, closed once.
    PieceReader reader{&bytes, 0, 0};
    FileHandle by_callback = new_handle();
    ASSERT_EQ(tsb_open_callbacks(by_callback.get(), PieceReader::read, PieceReader::close, &reader),
              TSB_OK)
        << tsb_file_error(by_callback.get());
    // Looked at straight after the open and before any query, so the close belongs to the open
    // itself and not to tsb_file_free. What the handle answers afterwards comes without the
    // callbacks.
    EXPECT_EQ(reader.closed, 1);
    expect_as_tsbinfo(by_callback.get(), doc);

    // A descriptor: the caller keeps it, and its offset stays where it was.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    FileHandle by_fd = new_handle();
    ASSERT_EQ(tsb_open_fd(by_fd.get(), fd), TSB_OK) << tsb_file_error(by_fd.get());
    // The descriptor was at offset 0 when it was handed over and must be there still, even though
    // the file was read through it.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    expect_as_tsbinfo(by_fd.get(), doc);
    // A second close of the same descriptor would fail with EBADF, so a result of 0 shows that the
    // library has not closed it. It stays open until the queries above are done.
    EXPECT_EQ(close(fd), 0);

    // A pipe is read whole.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The writing needs a thread of its own: a pipe holds a limited amount, and writing a larger
    // file before anyone reads would block for good. The loop carries on after short writes.
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(ends[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        // The reader sees the end of the data when the last write end is closed. Without this line
        // the open on the other end would go on waiting for more.
        close(ends[1]);
    });
    FileHandle by_pipe = new_handle();
    const int piped = tsb_open_fd(by_pipe.get(), ends[0]);
    // The result is asserted after the join, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program. The read end stays open until
    // the writer is done, since writing to a pipe without a reader raises SIGPIPE.
    writer.join();
    close(ends[0]);
    ASSERT_EQ(piped, TSB_OK) << tsb_file_error(by_pipe.get());
    expect_as_tsbinfo(by_pipe.get(), doc);
}

// The range covers positions 0 to 8, one for each file that SetUp adds. It cannot be taken from
// the list, which does not exist yet when the parameters are made. A tenth file would go untested
// until the 9 is raised, and a larger number than there are files makes at() throw.
INSTANTIATE_TEST_SUITE_P(Files, EveryFile, ::testing::Range<size_t>(0, 9));

TEST(FileErrors, EachRefusalHasItsCodeAndOneLine) {
    TempDir dir;
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would wait for ever.
    // tsb_open_path has to refuse it by its type instead. A caller who wants to read from a pipe
    // hands over a descriptor with tsb_open_fd.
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
    // The size claimed is 64 MiB and one byte, 67108865, while a single byte stands behind the
    // pointer. The refusal must therefore rest on the size alone; reading even the second byte
    // would run past the variable.
    EXPECT_EQ(tsb_open_memory(large.get(), &byte, (size_t{64} << 20) + 1), TSB_E_INPUT);
    EXPECT_NE(std::string(tsb_file_error(large.get())).find("64 MiB"), std::string::npos);

    // Null handles and pointers.
    int sound = 0;
    EXPECT_EQ(tsb_open_path(nullptr, "x"), TSB_E_ARGUMENT);
    EXPECT_EQ(tsb_check(nullptr, &sound), TSB_E_ARGUMENT);
    EXPECT_EQ(tsb_open_memory(large.get(), nullptr, 4), TSB_E_ARGUMENT);
    // Calls that return a count or a text have no room for an error code, so for a null handle
    // they give 0 and an empty string. Freeing null does nothing, as with free().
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
    // The example holds two packages, so index 2 is the first one refused. The message names both
    // ways of counting, from 1 for people and from 0 for the caller's code.
    EXPECT_EQ(tsb_get_package(file.get(), 2, &package), TSB_E_ARGUMENT);
    EXPECT_STREQ(tsb_file_error(file.get()), "no package 3 (index 2): the file holds 2 packages");
    EXPECT_EQ(tsb_get_image(file.get(), 0, 99, &image), TSB_E_ARGUMENT);
    tsb_problem problem{};
    EXPECT_EQ(tsb_get_problem(file.get(), 0, &problem), TSB_E_STATE);  // not checked yet
    ASSERT_EQ(tsb_get_image(file.get(), 0, 0, &image), TSB_OK);
    // One byte too few is the tightest case of too little room. The call must refuse it and still
    // store the full length, so that a caller can make a larger buffer and try again.
    Bytes small(image.data_length - 1);
    size_t length = 0;
    EXPECT_EQ(tsb_read_image(file.get(), 0, 0, small.data(), small.size(), &length), TSB_E_SPACE);
    EXPECT_EQ(length, image.data_length);
    const char* hex = nullptr;
    EXPECT_EQ(tsb_get_digest(file.get(), TSB_DIGEST_MEMBER, 5, 0, &hex), TSB_E_ABSENT);
    EXPECT_EQ(hex, nullptr);

    // The same handle is opened again without being freed. The new file takes the place of the
    // example, so the questions about weights that follow are answered for the firmware alone.
    ASSERT_EQ(tsb_open_path(file.get(), firmware_only.c_str()), TSB_OK);
    tsb_weights weights{};
    EXPECT_EQ(tsb_get_weights(file.get(), &weights), TSB_E_ABSENT);
    EXPECT_EQ(tsb_get_digest(file.get(), TSB_DIGEST_WEIGHTS, 0, 0, &hex), TSB_E_ABSENT);

    // A cut file: the weights cannot be given whole.
    ASSERT_EQ(tsb_open_path(file.get(), g_set->files.at(6).second.c_str()), TSB_OK);
    ASSERT_EQ(tsb_get_weights(file.get(), &weights), TSB_OK);
    EXPECT_EQ(weights.whole, 0);
    // The room is as large as the size the library gives, so the refusal cannot be for want of
    // space. It has to be TSB_E_DAMAGED, because some of the bytes are not in the file.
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
                // Starts at 1 so that the 0 stored by the call can be seen. Elsewhere a null
                // buffer with capacity 0 is a size query and gives TSB_E_SPACE; here 0 bytes do
                // fit in 0, so the answer is TSB_OK.
                size_t length = 1;
                EXPECT_EQ(tsb_read_image(file.get(), p, i, nullptr, 0, &length), TSB_OK);
                EXPECT_EQ(length, 0u);
                seen = true;
            }
        }
    }
    // Without this the test would also pass if the fixture held no empty image, since the checks
    // in the loop would then not run at all.
    EXPECT_TRUE(seen);
}

TEST(FileErrors, AFileRewrittenAfterItWasOpenedIsNotJudged) {
    TempDir dir;
    const std::string path = dir.path("set.tsb");
    // Works on a copy, because the file is changed below and the set is shared by the other tests.
    write_file(path, read_file(g_set->files.at(0).second));
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), path.c_str()), TSB_OK);
    // Appended to in place: the same inode, another size.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    // Starts at 1 to show that tsb_check stores 0 even when it fails: a caller who overlooks the
    // return code must not take the file for sound. The handle has then let go of the file, so the
    // summary answers TSB_E_STATE.
    int sound = 1;
    EXPECT_EQ(tsb_check(file.get(), &sound), TSB_E_CHANGED);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(tsb_file_error(file.get()), path + ": changed while it was read");
    tsb_summary summary{};
    EXPECT_EQ(tsb_get_summary(file.get(), &summary), TSB_E_STATE);
}

// Handles on several threads at once give what one thread alone gives.
TEST(FileThreads, HandlesOnFourThreadsAgreeWithOneThread) {
    // What one handle says of one file, in a form that can be compared with ==. A file that cannot
    // be opened leaves the defaults, with sound at -1; the digests stay empty when the file has
    // none.
    struct Answer {
        int sound = -1;
        std::vector<std::string> ids;
        std::string file_digest;
        std::string weights_digest;
        size_t registers = 0;
        bool operator==(const Answer&) const = default;
    };
    // Makes, uses and frees its own handle, so no handle is ever shared between threads. It holds
    // no test assertions; a failure shows as an answer that differs from the one obtained alone.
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
    // Worked out on this thread before any other is started. After that the threads read alone and
    // g_set without changing them, so neither needs a lock.
    std::vector<Answer> alone;
    for (const auto& entry : g_set->files) {
        alone.push_back(answer(entry.second));
    }
    // Made at its full size before the threads start, so the outer vector does not move while they
    // run. Thread t appends to seen[t] and to no other, which keeps the threads apart without a
    // lock.
    std::vector<std::vector<Answer>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        // t is captured by value. By reference, a thread would read the loop's counter while the
        // loop is still changing it, and two threads could take the same place in seen.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t f = 0; f < g_set->files.size(); ++f) {
                    // Each thread walks the files from another start.
                    const size_t k = (f + t) % g_set->files.size();
                    seen[t].push_back(answer(g_set->files[k].second));
                    if (!(seen[t].back() == alone[k])) {
                        // The mark travels in the answer and is looked at after the join, so the
                        // disagreement is reported from the main thread. -2 cannot come from
                        // answer() on a failed open, which leaves -1.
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

// Each failure: its code, its message and the errno behind it; a count
// between a failure and the look at its message changes neither.
TEST(FileErrors, EveryFailureLeavesItsCodeMessageAndErrno) {
    const std::string example = g_set->files.at(0).second;
    TempDir dir;
    mkdir(dir.path("folder").c_str(), 0755);
    const uint64_t example_size = read_file(example).size();
    struct Case {
        std::string what;
        std::function<int(tsb_file*)> call;
        int code;
        std::string message;
        int error_number;
    };
    tsb_image image{};
    size_t length = 0;
    const char* hex = nullptr;
    // The calls capture the variables above by reference, so those are declared first and outlive
    // the list. Null arguments come with EINVAL, while an index out of range leaves errno at 0
    // because no system call or bad pointer is behind it. The tsb_check case shows the order of
    // the tests: with nothing open and a null pointer, the pointer is what is reported.
    const std::vector<Case> cases = {
        {"missing file",
         [&](tsb_file* f) { return tsb_open_path(f, dir.path("gone.tsb").c_str()); }, TSB_E_INPUT,
         dir.path("gone.tsb") + ": cannot open: No such file or directory", ENOENT},
        {"a folder", [&](tsb_file* f) { return tsb_open_path(f, dir.path("folder").c_str()); },
         TSB_E_INPUT, dir.path("folder") + ": is a directory", EISDIR},
        {"null path", [](tsb_file* f) { return tsb_open_path(f, nullptr); }, TSB_E_ARGUMENT,
         "tsb_open_path: path is null", EINVAL},
        {"no descriptor", [](tsb_file* f) { return tsb_open_fd(f, -1); }, TSB_E_ARGUMENT,
         "tsb_open_fd: -1 is not a descriptor", EBADF},
        {"null data", [](tsb_file* f) { return tsb_open_memory(f, nullptr, 4); }, TSB_E_ARGUMENT,
         "tsb_open_memory: data is null but size is 4", EINVAL},
        {"over the size limit",
         [&](tsb_file* f) {
             // One byte below the example's size, so the file is over the limit by the smallest
             // possible amount. The number in the expected message is this same limit, computed
             // and not written out, so it follows the example when that changes.
             tsb_file_set_size_limit(f, example_size - 1);
             return tsb_open_path(f, example.c_str());
         },
         TSB_E_INPUT,
         example + ": holds more than " + std::to_string(example_size - 1) +
             " bytes, more than any .tsb file holds; it is not read",
         EFBIG},
        {"image out of range, then a null length",
         [&](tsb_file* f) {
             tsb_open_path(f, example.c_str());
             // Leaves a first failure on the handle on purpose. The null length that follows must
             // replace its message and its errno, so the handle tells of the latest failure and
             // not of the first.
             EXPECT_EQ(tsb_get_image(f, 0, 9, &image), TSB_E_ARGUMENT);
             return tsb_read_weights(f, nullptr, 0, nullptr);
         },
         TSB_E_ARGUMENT, "tsb_read_weights: length is null", EINVAL},
        {"image out of range",
         [&](tsb_file* f) {
             tsb_open_path(f, example.c_str());
             return tsb_get_image(f, 0, 9, &image);
         },
         TSB_E_ARGUMENT, "no image 10 (index 9) in package 1: it holds 3 images", 0},
        {"null buffer with room",
         [&](tsb_file* f) {
             tsb_open_path(f, example.c_str());
             return tsb_read_package(f, 0, TSB_ORDER_PLAIN, nullptr, 5, &length);
         },
         TSB_E_ARGUMENT, "tsb_read_package: dst is null but capacity is 5", EINVAL},
        {"no such byte order",
         [&](tsb_file* f) {
             tsb_open_path(f, example.c_str());
             // A value outside the enum, as a C caller could pass it. It comes with a null buffer
             // and capacity 0, which would be a valid size query otherwise, so the order is the
             // one thing wrong.
             return tsb_read_package(f, 0, static_cast<tsb_byte_order>(7), nullptr, 0, &length);
         },
         TSB_E_ARGUMENT, "tsb_read_package: 7 is no byte order", EINVAL},
        {"no such digest kind",
         [&](tsb_file* f) {
             tsb_open_path(f, example.c_str());
             return tsb_get_digest(f, static_cast<tsb_digest_kind>(42), 0, 0, &hex);
         },
         TSB_E_ARGUMENT, "tsb_get_digest: 42 is no kind of digest", EINVAL},
        {"nothing open", [](tsb_file* f) { return tsb_check(f, nullptr); }, TSB_E_ARGUMENT,
         "tsb_check: sound is null", EINVAL},
        {"a negative wait", [](tsb_file* f) { return tsb_file_set_wait(f, -5); }, TSB_E_ARGUMENT,
         "tsb_file_set_wait: -5 ms is no wait (-1 waits without end)", EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handle for each case, so that no message or size limit is carried over from the
        // one before.
        FileHandle file = new_handle();
        EXPECT_EQ(c.call(file.get()), c.code);
        // Queries leave the failure's message be.
        tsb_member_count(file.get());
        tsb_register_count(file.get());
        tsb_problem_count(file.get());
        tsb_warning_count(file.get());
        EXPECT_EQ(tsb_file_error(file.get()), c.message);
        EXPECT_EQ(tsb_file_errno(file.get()), c.error_number);
    }
}

// Out of memory is a code and an errno of its own.
TEST(FileErrors, WantOfMemoryIsItsOwnCode) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends the process on a failed huge allocation";
#else
    FileHandle file = new_handle();
    // Raised first, because otherwise the size limit would refuse the call with TSB_E_INPUT, as it
    // does for one byte over 64 MiB, and the allocation would not be tried.
    ASSERT_EQ(tsb_file_set_size_limit(file.get(), UINT64_MAX), TSB_OK);
    const uint8_t byte = 0;
    // No memory is left for a copy of this size, so nothing of it is read.
    EXPECT_EQ(tsb_open_memory(file.get(), &byte, size_t{1} << 62), TSB_E_NOMEM);
    EXPECT_EQ(tsb_file_errno(file.get()), ENOMEM);
    EXPECT_STREQ(tsb_file_error(file.get()), "out of memory");
#endif
}

// A file cut short or grown after the open is changed: the handle drops it.
TEST(FileErrors, AFileCutShortAfterTheOpenIsChangedNotAnIOError) {
    // Each case opens a copy, changes it behind the library's back and then makes one read. The
    // reads differ so that the change is noticed whichever call comes first after it, and the size
    // query with a null buffer is among them.
    struct Case {
        std::string what;
        long new_size;  // -1: grown by a byte
        std::function<int(tsb_file*)> read;
    };
    size_t length = 0;
    // 2 MiB, so that a lack of room does not get in the way of the answer that is wanted. The
    // cases share it, since what is read is not looked at.
    Bytes room(2 << 20);
    const std::vector<Case> cases = {
        {"cut, then an image read", 1200000,
         [&](tsb_file* f) { return tsb_read_image(f, 1, 0, room.data(), room.size(), &length); }},
        {"cut, then the package file", 1200000,
         [&](tsb_file* f) { return tsb_read_package_file(f, nullptr, 0, &length); }},
        {"cut, then a member", 1200000,
         [&](tsb_file* f) { return tsb_read_member(f, 0, room.data(), room.size(), &length); }},
        {"grown, then a package", -1,
         [&](tsb_file* f) {
             return tsb_read_package(f, 0, TSB_ORDER_STORED, room.data(), room.size(), &length);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.path("set.tsb");
        write_file(path, read_file(g_set->files.at(0).second));
        FileHandle file = new_handle();
        ASSERT_EQ(tsb_open_path(file.get(), path.c_str()), TSB_OK);
        // Shows that the handle has something to lose. The same count must be 0 after the failed
        // read, when the file has been dropped.
        ASSERT_EQ(tsb_register_count(file.get()), 56u);
        if (c.new_size >= 0) {
            ASSERT_EQ(truncate(path.c_str(), c.new_size), 0);
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_EQ(write(fd, "x", 1), 1);
            close(fd);
        }
        EXPECT_EQ(c.read(file.get()), TSB_E_CHANGED);
        // rfind with position 0 finds the text just at the very start, so this is a test for how
        // the message begins; more may follow it. errno is expected to be 0 because the change was
        // found by the library and not told by the system.
        EXPECT_EQ(
            std::string(tsb_file_error(file.get())).rfind(path + ": changed while it was read", 0),
            0u)
            << tsb_file_error(file.get());
        EXPECT_EQ(tsb_file_errno(file.get()), 0);
        EXPECT_EQ(tsb_register_count(file.get()), 0u);
        EXPECT_EQ(tsb_member_count(file.get()), 0u);
        tsb_summary summary{};
        EXPECT_EQ(tsb_get_summary(file.get(), &summary), TSB_E_STATE);
    }
}

// A descriptor made non-blocking never holds the caller: a FIFO without a
// writer and one whose writer writes nothing both return in time.
TEST(FileIo, ANonBlockingFifoReturnsPromptly) {
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Outcome {
        int no_writer = 0;
        std::string no_writer_message;
        int silent_writer = 0;
        int silent_errno = 0;
    };
    // Shared with the thread, which may still be blocked in tsb_open_fd when the test gives up. It
    // then keeps the promise alive after this function has returned.
    auto promise = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> done = promise->get_future();
    // Detached, with its captures held by value, so that a blocked call costs the test a failure
    // and not the whole run. A joined thread, or a future from std::async, would wait here for as
    // long as the call hangs.
    std::thread([promise, fifo] {
        Outcome outcome;
        FileHandle file(tsb_file_new());
        // With O_NONBLOCK this open returns at once although nobody is writing. A read then gives
        // 0 bytes, the same as at the end of a file, which the library has to report instead of
        // taking it for an empty file.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        outcome.no_writer = tsb_open_fd(file.get(), reader);
        outcome.no_writer_message = tsb_file_error(file.get());
        // Succeeds because the reader is already open; a non-blocking open for writing fails with
        // ENXIO when there is none. From here on a read no longer finds the end of the data but
        // EAGAIN, so the library has to wait, and the 200 ms set next bound that wait. The
        // expected outcome is ETIMEDOUT.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        tsb_file_set_wait(file.get(), 200);
        outcome.silent_writer = tsb_open_fd(file.get(), reader);
        outcome.silent_errno = tsb_file_errno(file.get());
        close(writer);
        close(reader);
        promise->set_value(outcome);
    }).detach();
    // 20 seconds is a hundred times the wait that was set, so a slow machine does not fail the
    // test but a call that blocks does.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "tsb_open_fd blocked on a non-blocking FIFO";
    const Outcome outcome = done.get();
    EXPECT_EQ(outcome.no_writer, TSB_E_INPUT);
    EXPECT_NE(outcome.no_writer_message.find("gave no bytes"), std::string::npos)
        << outcome.no_writer_message;
    EXPECT_EQ(outcome.silent_writer, TSB_E_INPUT);
    EXPECT_EQ(outcome.silent_errno, ETIMEDOUT);
}

// A read callback that fails, cancels, gives too much or too many bytes.
TEST(FileIo, CallbackFailuresAreToldAndCloseRunsOnce) {
    // Chooses how the callback behaves: an error comes first, then an overrun, and with both at 0
    // it never runs out of data. The fields are read by the callback through the context pointer,
    // and closed is written there.
    struct Source {
        int error;          // errno of a failed read, 0: none
        ptrdiff_t overrun;  // more bytes claimed than asked for
        int closed;
    };
    auto read = [](void* context, void* buffer, size_t size) -> ptrdiff_t {
        auto* source = static_cast<Source*>(context);
        if (source->error != 0) {
            errno = source->error;
            return -1;
        }
        if (source->overrun != 0) {
            // Claims more than it was asked for without writing anything into the buffer. With an
            // overrun of 3 and a request for 65536 bytes the claim is 65539, the figure in the
            // expected message. The library must refuse the count before it uses it.
            return static_cast<ptrdiff_t>(size) + source->overrun;
        }
        std::memset(buffer, 'x', size);  // an endless stream
        return static_cast<ptrdiff_t>(size);
    };
    auto close = [](void* context) {
        ++static_cast<Source*>(context)->closed;
        return 0;
    };
    struct Case {
        Source source;
        int code;
        int error_number;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{EIO, 0, 0}, TSB_E_IO, EIO, "(callback): the read callback failed: Input/output error"},
        {{ECANCELED, 0, 0},
         TSB_E_IO,
         ECANCELED,
         "(callback): the read callback cancelled the open"},
        {{0, 3, 0},
         TSB_E_IO,
         EIO,
         "(callback): the read callback gave 65539 bytes where 65536 were asked for"},
        {{0, 0, 0},
         TSB_E_INPUT,
         EFBIG,
         "(callback): holds more than 1048576 bytes (1 MiB), more than any .tsb file holds; it is "
         "not read"},
    };
    // Takes a copy of each case, because the list is const and the close callback has to count in
    // c.source.
    for (Case c : cases) {
        SCOPED_TRACE(c.message);
        FileHandle file = new_handle();
        // 1 MiB, which is what brings the endless stream to an end: the library stops as soon as
        // it has been given more than this. The other cases fail on their first read, before the
        // limit matters.
        tsb_file_set_size_limit(file.get(), 1 << 20);
        EXPECT_EQ(tsb_open_callbacks(file.get(), read, close, &c.source), c.code);
        EXPECT_EQ(c.source.closed, 1);
        EXPECT_EQ(tsb_file_error(file.get()), c.message);
        EXPECT_EQ(tsb_file_errno(file.get()), c.error_number);
        EXPECT_EQ(tsb_member_count(file.get()), 0u);
    }
    FileHandle file = new_handle();
    EXPECT_EQ(tsb_open_callbacks(file.get(), nullptr, nullptr, nullptr), TSB_E_ARGUMENT);
    EXPECT_STREQ(tsb_file_error(file.get()), "tsb_open_callbacks: read is null");
}

// Every index call at exactly its count is refused, and one below taken.
TEST(FileErrors, EveryIndexCallStopsAtItsCount) {
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), g_set->files.at(0).second.c_str()), TSB_OK);
    // The check comes before the list of cases is made, since the problem and warning counts and
    // the calls that read those entries depend on it.
    int sound = 1;
    ASSERT_EQ(tsb_check(file.get(), &sound), TSB_OK);
    tsb_summary summary{};
    ASSERT_EQ(tsb_get_summary(file.get(), &summary), TSB_OK);
    tsb_package package{};
    ASSERT_EQ(tsb_get_package(file.get(), 0, &package), TSB_OK);
    ASSERT_EQ(tsb_register_count(file.get()), 56u);
    const size_t members = tsb_member_count(file.get());
    ASSERT_GT(members, 0u);
    Bytes room(16 << 20);
    size_t length = 0;
    const char* hex = nullptr;
    tsb_image image{};
    tsb_member member{};
    tsb_register record{};
    tsb_problem problem{};
    struct Case {
        std::string what;
        size_t count;
        std::function<int(size_t)> call;
        int beyond;  // the code at the count
    };
    // The counts are copied into the cases now, so it does no harm that the tsb_get_package case
    // later writes into the same package variable that image_count came from. An index beyond the
    // end is TSB_E_ARGUMENT for the calls that fetch a record, but TSB_E_ABSENT for a digest,
    // where the question is whether such a digest exists.
    const std::vector<Case> cases = {
        {"tsb_get_package", summary.package_count,
         [&](size_t i) { return tsb_get_package(file.get(), i, &package); }, TSB_E_ARGUMENT},
        {"tsb_read_package", summary.package_count,
         [&](size_t i) {
             return tsb_read_package(file.get(), i, TSB_ORDER_PLAIN, room.data(), room.size(),
                                     &length);
         },
         TSB_E_ARGUMENT},
        {"tsb_get_image", package.image_count,
         [&](size_t i) { return tsb_get_image(file.get(), 0, i, &image); }, TSB_E_ARGUMENT},
        {"tsb_get_member", members,
         [&](size_t i) { return tsb_get_member(file.get(), i, &member); }, TSB_E_ARGUMENT},
        {"tsb_get_register", 56, [&](size_t i) { return tsb_get_register(file.get(), i, &record); },
         TSB_E_ARGUMENT},
        {"tsb_get_problem", tsb_problem_count(file.get()),
         [&](size_t i) { return tsb_get_problem(file.get(), i, &problem); }, TSB_E_ARGUMENT},
        {"tsb_get_warning", tsb_warning_count(file.get()),
         [&](size_t i) { return tsb_get_warning(file.get(), i, &problem); }, TSB_E_ARGUMENT},
        {"package digest", summary.package_count,
         [&](size_t i) { return tsb_get_digest(file.get(), TSB_DIGEST_PACKAGE, i, 0, &hex); },
         TSB_E_ABSENT},
        {"member digest", members,
         [&](size_t i) { return tsb_get_digest(file.get(), TSB_DIGEST_MEMBER, i, 0, &hex); },
         TSB_E_ABSENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A count of 0 has no last entry, and count - 1 would wrap to the largest size_t. Such a
        // list is tested just at index 0, which is its count.
        if (c.count > 0) {
            const int last = c.call(c.count - 1);
            EXPECT_TRUE(last == TSB_OK || last == TSB_E_DAMAGED || last == TSB_E_ABSENT)
                << last << " " << tsb_file_error(file.get());
            // The line above lets TSB_E_ABSENT pass as an answer for the last entry. This one
            // rules it out for the digest cases, where it is the code for an index beyond the end.
            EXPECT_NE(last, c.beyond);
        }
        EXPECT_EQ(c.call(c.count), c.beyond);
        EXPECT_NE(std::string(tsb_file_error(file.get())), "");
    }
    // The record at 55 is taken, 56 refused.
    EXPECT_EQ(tsb_get_register(file.get(), 55, &record), TSB_OK);
    EXPECT_EQ(tsb_get_register(file.get(), 56, &record), TSB_E_ARGUMENT);
    EXPECT_STREQ(tsb_file_error(file.get()), "no register record 57 (index 56): the file holds 56");
}

// The plain package file is what the converter takes: converted, it gives
// back the same packages.
TEST(FileBytes, ThePackageFileConvertsBackToTheSamePackages) {
    TempDir dir;
    FileHandle file = new_handle();
    ASSERT_EQ(tsb_open_path(file.get(), g_set->files.at(0).second.c_str()), TSB_OK);
    size_t length = 0;
    ASSERT_EQ(tsb_read_package_file(file.get(), nullptr, 0, &length), TSB_E_SPACE);
    Bytes lvq(length);
    ASSERT_EQ(tsb_read_package_file(file.get(), lvq.data(), lvq.size(), &length), TSB_OK);
    write_file(dir.path("set.lvq"), lvq);
    // The network information the file carries, from its trailer.
    for (size_t m = 0; m < tsb_member_count(file.get()); ++m) {
        tsb_member member{};
        ASSERT_EQ(tsb_get_member(file.get(), m, &member), TSB_OK);
        if (std::string(member.name) == "network_info.txt") {
            Bytes text(member.size);
            ASSERT_EQ(tsb_read_member(file.get(), m, text.data(), text.size(), &length), TSB_OK);
            write_file(dir.path("network_info.txt"), text);
        }
    }
    const ProcessResult ostrel = run_process(
        OSTREL_BIN, {"Ostrel", "-r", "network_info.txt", "-o", "again.tsb", "set.lvq"}, dir.root);
    ASSERT_EQ(ostrel.exit_status, 0) << ostrel.out << ostrel.err;
    FileHandle again = new_handle();
    ASSERT_EQ(tsb_open_path(again.get(), dir.path("again.tsb").c_str()), TSB_OK);
    size_t length_again = 0;
    // The size query stores length_again, and the read after it stores its length in another
    // variable, so the comparison below is made with the size first announced. On a mismatch
    // tsbinfo's account of the new file is added to the report.
    ASSERT_EQ(tsb_read_package_file(again.get(), nullptr, 0, &length_again), TSB_E_SPACE);
    Bytes lvq_again(length_again);
    ASSERT_EQ(tsb_read_package_file(again.get(), lvq_again.data(), lvq_again.size(), &length),
              TSB_OK);
    EXPECT_EQ(length_again, lvq.size()) << run_tsbinfo({dir.path("again.tsb")}).out;
    EXPECT_EQ(lvq_again, lvq);
    // The example's first package, as stored, is the file's first bytes.
    tsb_package package{};
    ASSERT_EQ(tsb_get_package(file.get(), 0, &package), TSB_OK);
    Bytes stored(package.length);
    ASSERT_EQ(
        tsb_read_package(file.get(), 0, TSB_ORDER_STORED, stored.data(), stored.size(), &length),
        TSB_OK);
    const Bytes whole = read_file(g_set->files.at(0).second);
    // In stored order nothing is turned round, so the bytes must equal the file's own from offset
    // 0 on. This ties TSB_ORDER_STORED to the file itself and not just to the library's other
    // reading of it.
    EXPECT_EQ(stored, Bytes(whole.begin(), whole.begin() + static_cast<long>(package.length)));
}

// The version: the project's, in the header and at run time.
TEST(FileVersion, HeaderAndLibraryGiveTheProjectVersion) {
    EXPECT_STREQ(tsb_version(), TSB_PROJECT_VERSION);
    EXPECT_EQ(tsb_version_number(), TSB_VERSION_NUMBER);
    int major = 0;
    int minor = 0;
    int patch = 0;
    // A result of 3 means that all three numbers were found. The formula gives 10203 for a version
    // 1.2.3; minor and patch have two digits each, so numbers up to 99 keep the order of the
    // versions.
    ASSERT_EQ(std::sscanf(TSB_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    EXPECT_EQ(TSB_VERSION_NUMBER, major * 10000 + minor * 100 + patch);
}

// A value of a difference as tsbinfo --diff --json gives it.
json value_json(const tsb_value& value) {
    switch (value.kind) {
        case TSB_VALUE_NUMBER:
            return value.number;
        case TSB_VALUE_TEXT:
        case TSB_VALUE_DIGEST:
            return std::string(value.text, value.text_length);
        default:
            return nullptr;
    }
}

// Pairs of files compared as tsbinfo --diff compares them.
TEST(FileComparison, SaysWhatTsbinfoDiffSays) {
    const auto path = [](size_t k) { return g_set->files.at(k).second; };
    TempDir dir;
    // The example with its last byte changed: the same content, other bytes.
    Bytes bytes = read_file(path(0));
    // The change at the very end is the latest place where two files of the same length can
    // differ, so first_byte must be the size less one here. What counts as the same content is
    // taken from tsbinfo's answer.
    bytes.back() ^= 0x01;
    write_file(dir.path("last_byte.tsb"), bytes);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {path(0), path(0)},                    // the same file
        {path(0), path(5)},                    // an image and the trailer flipped
        {path(0), path(1)},                    // another set altogether
        {path(0), path(6)},                    // a damaged side
        {path(7), path(0)},                    // the converter's file and the packager's
        {path(0), dir.path("last_byte.tsb")},  // only the bytes differ
    };
    for (const auto& [a_path, b_path] : pairs) {
        SCOPED_TRACE(a_path + " " + b_path);
        const ProcessResult report = run_tsbinfo({"--diff", "--json", a_path, b_path});
        const json doc = json::parse(report.out, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << report.out << report.err;
        FileHandle a = new_handle();
        FileHandle b = new_handle();
        ASSERT_EQ(tsb_open_path(a.get(), a_path.c_str()), TSB_OK);
        ASSERT_EQ(tsb_open_path(b.get(), b_path.c_str()), TSB_OK);
        tsb_comparison result{};
        ASSERT_EQ(tsb_compare(a.get(), b.get(), &result), TSB_OK) << tsb_file_error(a.get());
        EXPECT_EQ(result.same == 1, doc["same"].get<bool>());
        EXPECT_EQ(report.exit_status, result.same ? 0 : 1);
        // The first byte that differs, from the bytes themselves.
        const Bytes x = read_file(a_path);
        const Bytes y = read_file(b_path);
        int64_t first = -1;
        // Goes up to the longer length, so where one file ends first, the end of the shorter one
        // is the first difference. The cut copy is a prefix of the example, which gives 1200000;
        // two equal files leave -1.
        for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
            if (i >= x.size() || i >= y.size() || x[i] != y[i]) {
                first = static_cast<int64_t>(i);
                break;
            }
        }
        EXPECT_EQ(result.first_byte, first);
        for (int side = 0; side < 2; ++side) {
            const json& damaged = doc["damaged"][side == 0 ? "a" : "b"];
            EXPECT_EQ(side == 0 ? result.a_damaged : result.b_damaged, damaged.is_null() ? 0 : 1);
            tsb_problem problem{};
            // The comparison is kept on the handle given first, so its details are asked of a and
            // not of b. side 0 means the file a and side 1 the file b, and a side without damage
            // answers TSB_E_ABSENT.
            const int status = tsb_get_comparison_damage(a.get(), side, &problem);
            if (damaged.is_null()) {
                EXPECT_EQ(status, TSB_E_ABSENT);
            } else {
                ASSERT_EQ(status, TSB_OK);
                EXPECT_EQ(json({{"offset", problem.offset},
                                {"id", problem.id},
                                {"message", problem.message}}),
                          damaged);
            }
        }
        const json& list = doc["differences"];
        ASSERT_EQ(result.difference_count, list.size());
        for (size_t d = 0; d < list.size(); ++d) {
            const json& shown = list[d];
            tsb_difference difference{};
            ASSERT_EQ(tsb_get_difference(a.get(), d, &difference), TSB_OK);
            EXPECT_EQ(json(difference.what), shown["what"]);
            // The document leaves out keys that do not apply to a difference, and the C struct has
            // a fixed value for each: -1 for target, index, addr and offset, 0 for occurrence and
            // a null pointer for group and key. The defaults given to value() are these same
            // values.
            EXPECT_EQ(difference.target, shown.value("target", int64_t{-1}));
            EXPECT_EQ(difference.index, shown.value("index", int64_t{-1}));
            EXPECT_EQ(difference.addr, shown.value("addr", int64_t{-1}));
            EXPECT_EQ(difference.group ? json(difference.group) : json(nullptr),
                      shown.value("group", json(nullptr)));
            EXPECT_EQ(difference.key ? json(std::string(difference.key, difference.key_length))
                                     : json(nullptr),
                      shown.value("key", json(nullptr)));
            EXPECT_EQ(difference.occurrence, shown.value("occurrence", uint32_t{0}));
            EXPECT_EQ(difference.offset, shown.value("offset", int64_t{-1}));
            EXPECT_EQ(value_json(difference.a), shown["a"]);
            EXPECT_EQ(value_json(difference.b), shown["b"]);
        }
        tsb_difference beyond{};
        EXPECT_EQ(tsb_get_difference(a.get(), list.size(), &beyond), TSB_E_ARGUMENT);
    }
    // Nothing compared yet, or nothing open on b.
    FileHandle a = new_handle();
    FileHandle b = new_handle();
    tsb_difference difference{};
    // Nothing is open on a yet, and nothing has been compared. The answer is TSB_E_STATE and not
    // TSB_E_ARGUMENT, because without a comparison there is no count to hold the index against.
    EXPECT_EQ(tsb_get_difference(a.get(), 0, &difference), TSB_E_STATE);
    ASSERT_EQ(tsb_open_path(a.get(), path(0).c_str()), TSB_OK);
    tsb_comparison result{};
    // The handle at fault is b, but the message is left on a, where a caller of tsb_compare looks
    // for it.
    EXPECT_EQ(tsb_compare(a.get(), b.get(), &result), TSB_E_STATE);
    EXPECT_STREQ(tsb_file_error(a.get()), "tsb_compare: no file is open on b");
}

}  // namespace
