// tsbinfo --diff A B, run as a process on sets built by the real Vendrak.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sha256.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

// Pins down what a comparison of two download files prints, as text and as JSON, and how it exits:
// 0 when they are the same, 1 when something differs or a side is damaged, 2 when no comparison
// can be made. The tests build sets in temporary directories, vary the recipe or patch bytes of a
// built file, and then match the whole output or chosen lines of it. Expected SHA-256 values are
// computed here from the input bytes, so the tool is held to the test's own data. The wording of
// damage is taken from a --check run on the same file, which ties the two actions together.
std::string digest(const Bytes& bytes) {
    return sha256_hex(bytes.data(), bytes.size());
}

// Firmware for target 4 and weights that take two packages.
SetRecipe two_package_set(const Bytes& weights) {
    // Everything but the weights is fixed, so two sets from this recipe can differ only in what a
    // test changes. Target 16 is reported as "weights", not as an image with a target number. The
    // package count follows from the size passed in: 1100000 bytes run past 1048576, where a
    // second package starts, while 2000 or 3000 bytes fit in one.
    return {"diff",
            {{4, pattern_bytes(100, 70), 0x100, "FW-1"}, {16, weights, 0x80000000, "NET"}},
            "RGB",
            "PKT-1"};
}

TEST(DiffTest, AFileAgainstItselfIsTheSame) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set(pattern_bytes(1100000, 71)));
    ASSERT_FALSE(tsb.empty());
    const ProcessResult text = run_tsbinfo({"--diff", tsb, tsb});
    EXPECT_EQ(text.exit_status, 0) << text.err;
    // Sameness is silent in text mode: the exit status is the only sign of it.
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, "");

    const ProcessResult doc = run_tsbinfo({"--diff", "--json", tsb, tsb});
    EXPECT_EQ(doc.exit_status, 0) << doc.err;
    const json report = json::parse(doc.out);
    EXPECT_TRUE(report["same"].get<bool>());
    // The key is present with an empty array, not null or missing, so a reader of the report can
    // loop over it without a check.
    EXPECT_EQ(report["differences"], json::array());

    // "-" is standard input.
    const ProcessResult piped = run_shell("tsbinfo --diff set.tsb - < set.tsb", dir.root);
    // The shell does the redirection, so this run uses a name relative to dir.root instead of the
    // full path.
    EXPECT_EQ(piped.exit_status, 0) << piped.err;
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "");
}

// One byte of the weights, in the second chunk: the digests differ and the
// byte is named by its offset in the weights.
TEST(DiffTest, OneWeightsByteGivesTheDigestsAndItsOffset) {
    const Bytes weights = pattern_bytes(1100000, 71);
    Bytes changed = weights;
    // XOR with a non-zero mask changes the byte whatever the pattern put there; assigning a
    // constant could happen to leave it equal.
    changed[1050000] ^= 0x5A;
    TempDir dir_a;
    TempDir dir_b;
    const std::string a = build_set(dir_a, two_package_set(weights));
    const std::string b = build_set(dir_b, two_package_set(changed));
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    const ProcessResult text = run_tsbinfo({"--diff", a, b});
    EXPECT_EQ(text.exit_status, 1) << text.err;
    EXPECT_EQ(text.err, "");
    char first[128];
    std::snprintf(first, sizeof first,
                  "weights: first difference at byte 1050000 (0x100590): 0x%02X -> 0x%02X\n",
                  weights[1050000], changed[1050000]);
    // The whole output is matched, so the unchanged firmware, versions and register records must
    // add no line. The offset in the format is the index patched above: 1050000 = 1048576 + 1424 =
    // 0x100590.
    EXPECT_EQ(text.out,
              "weights: sha256 " + digest(weights) + " -> " + digest(changed) + "\n" + first);

    // The options come in the other order than in the test above; both orders must work.
    const ProcessResult doc = run_tsbinfo({"--json", "--diff", a, b});
    EXPECT_EQ(doc.exit_status, 1) << doc.err;
    const json report = json::parse(doc.out);
    EXPECT_FALSE(report["same"].get<bool>());
    EXPECT_EQ(report["a"], a);
    EXPECT_EQ(report["b"], b);
    // This has to stop the test on failure: indexing a const json array past its end is undefined,
    // and elements 0 and 1 are read below.
    ASSERT_EQ(report["differences"].size(), 2u);
    // A braced list of pairs that each begin with a string becomes a JSON object, and the order of
    // its keys does not matter to the comparison. The two hex fields must be there even though
    // they are null.
    const json expected_sha = {{"what", "weights.sha256"},
                               {"a", digest(weights)},
                               {"a_hex", nullptr},
                               {"b", digest(changed)},
                               {"b_hex", nullptr}};
    // In JSON the offset and the two bytes are plain numbers; only the text form writes the bytes
    // in hex.
    const json expected_first = {{"what", "weights.first_difference"},
                                 {"offset", 1050000},
                                 {"a", weights[1050000]},
                                 {"a_hex", nullptr},
                                 {"b", changed[1050000]},
                                 {"b_hex", nullptr}};
    EXPECT_EQ(report["differences"][0], expected_sha);
    EXPECT_EQ(report["differences"][1], expected_first);
}

TEST(DiffTest, ImagesAreComparedByTarget) {
    const Bytes firmware = pattern_bytes(100, 72);
    Bytes changed = firmware;
    changed[7] ^= 1;
    const Bytes weights = pattern_bytes(5000, 73);
    TempDir dir_a;
    TempDir dir_b;
    // Target 4 differs in address, version and one byte. Targets 8 and 9 hold the same bytes at
    // the same address, so a match by content would wrongly pair them. Target 16 is equal on both
    // sides and must not appear in the output.
    const std::string a = build_set(dir_a, {"a",
                                            {{4, firmware, 0x100, "V1"},
                                             {8, pattern_bytes(64, 74), 0x200, ""},
                                             {16, weights, 0x1000, "NET"}},
                                            "RGB",
                                            "PKT"});
    const std::string b = build_set(dir_b, {"b",
                                            {{4, changed, 0x180, "V2"},
                                             {9, pattern_bytes(64, 74), 0x200, ""},
                                             {16, weights, 0x1000, "NET"}},
                                            "RGB",
                                            "PKT-2"});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const ProcessResult text = run_tsbinfo({"--diff", a, b});
    EXPECT_EQ(text.exit_status, 1) << text.err;
    char first[96];
    std::snprintf(first, sizeof first,
                  "image 0x04: first difference at byte 7 (0x7): 0x%02X -> 0x%02X\n", firmware[7],
                  changed[7]);
    // The order is part of the check: the packet version first, then the images by ascending
    // target, and within one image address, version, digest and first differing byte. An image
    // found on one side only gets a single line with its size.
    EXPECT_EQ(text.out,
              "packet version: \"PKT\" -> \"PKT-2\"\n"
              "image 0x04: address 0x00000100 -> 0x00000180\n"
              "image 0x04: version \"V1\" -> \"V2\"\n"
              "image 0x04: sha256 " +
                  digest(firmware) + " -> " + digest(changed) + "\n" + first +
                  "image 0x08: in A only (64 bytes)\n"
                  "image 0x09: in B only (64 bytes)\n");
}

// Another input format changes a network_info.txt key and the register
// records made from it; each is named.
TEST(DiffTest, NetworkInfoKeysAndRegistersAreNamed) {
    const Bytes weights = pattern_bytes(3000, 75);
    TempDir dir_a;
    TempDir dir_b;
    // One recipe serves both builds and only its format is changed in between, so every reported
    // difference stems from that change.
    SetRecipe recipe = two_package_set(weights);
    const std::string a = build_set(dir_a, recipe);
    recipe.format = "Y";
    const std::string b = build_set(dir_b, recipe);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    const ProcessResult text = run_tsbinfo({"--diff", a, b});
    EXPECT_EQ(text.exit_status, 1) << text.err;
    const std::vector<std::string> lines = lines_of(text.out);
    ASSERT_FALSE(lines.empty());
    // The key's line comes after the register lines, hence the look at the last line only.
    EXPECT_EQ(lines.back(), "network_info.txt: inputTensorFormat: RGB -> Y");
    size_t register_lines = 0;
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        register_lines += line.rfind("register ", 0) == 0 ? 1 : 0;
    }
    // The mode register at least: 2 (three-channel) -> 1 (single-channel).
    EXPECT_GT(register_lines, 0u);
    // Searched for anywhere in the output, because how many register records change, and which
    // others do, is not fixed here.
    EXPECT_NE(text.out.find("register 1 (0xD750, mode): val 0x00000002 -> 0x00000001\n"),
              std::string::npos)
        << text.out;

    const json report = json::parse(run_tsbinfo({"--diff", "--json", a, b}).out);
    const json& last = report["differences"].back();
    // The hex fields carry the bytes of the text: "RGB" is 52 47 42 and "Y" is 59. The occurrence
    // counts from 1.
    const json expected = {{"what", "network_info.key"},
                           {"key", "inputTensorFormat"},
                           {"key_hex", hex_of("inputTensorFormat")},
                           {"occurrence", 1},
                           {"a", "RGB"},
                           {"a_hex", "524742"},
                           {"b", "Y"},
                           {"b_hex", "59"}};
    EXPECT_EQ(last, expected);
    for (const json& d : report["differences"]) {
        if (d["what"].get<std::string>().rfind("register", 0) == 0) {
            // Each register entry must carry its index and address as numbers, not as the hex text
            // of the printed line.
            EXPECT_TRUE(d["index"].is_number_integer()) << d;
            EXPECT_TRUE(d["addr"].is_number_integer()) << d;
            EXPECT_TRUE(d["group"].is_string()) << d;
        }
    }
}

// What the comparison does not look at still makes the files different, and
// a network_info.txt with the same pairs in another text is named as such.
TEST(DiffTest, DifferencesOutsideTheComparedItemsAreNotLost) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set(pattern_bytes(2000, 76)));
    ASSERT_FALSE(tsb.empty());
    Bytes longer = read_file(tsb);
    longer.push_back(0);
    write_file(dir.path("longer.tsb"), longer);
    const ProcessResult tail = run_tsbinfo({"--diff", tsb, dir.path("longer.tsb")});
    EXPECT_EQ(tail.exit_status, 1) << tail.err;
    char line[160];
    // The appended byte sits at the old file size, which is longer.size() - 1. For a file of 4096
    // bytes the line would name byte 4096 (0x1000) and the sizes 4096 -> 4097.
    std::snprintf(line, sizeof line,
                  "file: first difference at byte %zu (0x%zX), in what is not compared above; "
                  "sizes %zu -> %zu\n",
                  longer.size() - 1, longer.size() - 1, longer.size() - 1, longer.size());
    // A byte after the trailer is a problem of B's, named first.
    const std::string check =
        lines_of(run_tsbinfo({"--check", dir.path("longer.tsb")}).out).front();
    EXPECT_EQ(tail.out, "B: damaged: " + check + "\n" + line);

    // Same sizes, one byte far past the first 64 KiB that is compared by no
    // item: a reserved byte of the full first package's PackageEnd.
    TempDir big_dir;
    const std::string big = build_set(big_dir, two_package_set(pattern_bytes(1100000, 76)));
    ASSERT_FALSE(big.empty());
    // This is 26 bytes before 1048576, so still in the first package; it prints as 0xFFFE6.
    const size_t at = 1048550;
    Bytes reserved = read_file(big);
    reserved[at] ^= 1;
    write_file(big_dir.path("reserved.tsb"), reserved);
    const ProcessResult far = run_tsbinfo({"--diff", big, big_dir.path("reserved.tsb")});
    EXPECT_EQ(far.exit_status, 1) << far.err;
    // Flipping a bit keeps the length, so one size stands for both files.
    std::snprintf(line, sizeof line,
                  "file: first difference at byte %zu (0x%zX), in what is not compared above; "
                  "sizes %zu -> %zu\n",
                  at, at, reserved.size(), reserved.size());
    const std::string far_check =
        lines_of(run_tsbinfo({"--check", big_dir.path("reserved.tsb")}).out).front();
    EXPECT_EQ(far.out, "B: damaged: " + far_check + "\n" + line);

    // An empty line more in network_info.txt: the same pairs.
    TempDir dir_b;
    // Built for the input files it leaves in dir_b, which the Vendrak run below reads again; the
    // path it returns is only checked for success.
    ASSERT_FALSE(build_set(dir_b, two_package_set(pattern_bytes(2000, 76))).empty());
    const std::string other_text = "\n" + network_info_text("RGB");
    write_text(dir_b.path("network_info.txt"), other_text);
    // The version and the format must equal those of two_package_set, or the output would gain a
    // line for them and the exact match below would fail.
    const ProcessResult rebuilt = run_process(
        VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "-v", "PKT-1", "-o", "c", "params.txt"},
        dir_b.root);
    ASSERT_EQ(rebuilt.exit_status, 0) << rebuilt.out;
    const ProcessResult text = run_tsbinfo({"--diff", tsb, dir_b.path("c.tsb")});
    EXPECT_EQ(text.exit_status, 1) << text.err;
    // The texts differ, the 56 register records made from them do not.
    EXPECT_EQ(text.out, "network_info.txt: same pairs, other text: sha256 " +
                            digest(text_bytes(network_info_text("RGB"))) + " -> " +
                            digest(text_bytes(other_text)) +
                            "\nnetwork_info.txt: the texts differ, but all 56 register records "
                            "are identical\n");
}

// A side with a problem that --check reports is named first, by that
// problem; the rest is compared as far as it can be read.
TEST(DiffTest, ADamagedSideIsNamedFirst) {
    TempDir dir;
    const Bytes firmware = pattern_bytes(100, 70);
    const std::string tsb = build_set(dir, two_package_set(pattern_bytes(2000, 78)));
    ASSERT_FALSE(tsb.empty());
    const Bytes sound = read_file(tsb);
    // B: the first package's PackageEnd loses its magic, and one byte of the
    // firmware image changes (0x04's data starts after three 32-byte records).
    Bytes damaged = sound;
    const std::string end_magic = "3695";
    // Takes the first match, hence the first package. The iterator points into the mutable copy,
    // so the XOR below edits damaged in place and turns the '3' into '2'. The assertion guards
    // that write against a failed search.
    const auto end =
        std::search(damaged.begin(), damaged.end(), end_magic.begin(), end_magic.end());
    ASSERT_NE(end, damaged.end());
    *end ^= 1;
    // 96 is 3 * 32, the start of the image data. Stored byte 8 opens the four-byte word that holds
    // image bytes 8 to 11, and reversal puts byte 11 first.
    damaged[96 + 8] ^= 0x40;  // byte 11 of the image: the words are stored reversed
    write_file(dir.path("b.tsb"), damaged);
    // A: the end-of-archive record's last pad byte is not 0.
    Bytes other = sound;
    // Starts from the sound bytes again, so A's damage is independent of B's.
    other[other.size() - 3] ^= 1;
    write_file(dir.path("a.tsb"), other);

    const std::string check_b = lines_of(run_tsbinfo({"--check", dir.path("b.tsb")}).out).front();
    const std::string check_a = lines_of(run_tsbinfo({"--check", dir.path("a.tsb")}).out).front();
    // The JSON check at the end cuts the number out of this line after the seven characters of
    // "offset ", so the prefix must hold first.
    ASSERT_EQ(check_b.rfind("offset ", 0), 0u) << check_b;
    ASSERT_EQ(check_a.rfind("offset ", 0), 0u) << check_a;

    const ProcessResult text = run_tsbinfo({"--diff", tsb, dir.path("b.tsb")});
    EXPECT_EQ(text.exit_status, 1) << text.err;
    EXPECT_EQ(text.err, "");
    const std::vector<std::string> got = lines_of(text.out);
    ASSERT_GE(got.size(), 3u) << text.out;
    EXPECT_EQ(got[0], "B: damaged: " + check_b);
    // Only the start is matched here; the changed byte itself is pinned by the next line. Further
    // lines may follow.
    EXPECT_EQ(got[1].rfind("image 0x04: sha256 ", 0), 0u) << text.out;
    char first[80];
    // No line feed at the end, since this is compared with one split line. The mask is the one
    // used to patch the file.
    std::snprintf(first, sizeof first,
                  "image 0x04: first difference at byte 11 (0xB): 0x%02X -> 0x%02X", firmware[11],
                  firmware[11] ^ 0x40);
    EXPECT_EQ(got[2], first) << text.out;

    // Both sides damaged: A's line, then B's.
    const ProcessResult both = run_tsbinfo({"--diff", dir.path("a.tsb"), dir.path("b.tsb")});
    EXPECT_EQ(both.exit_status, 1) << both.err;
    const std::vector<std::string> both_lines = lines_of(both.out);
    ASSERT_GE(both_lines.size(), 2u);
    EXPECT_EQ(both_lines[0], "A: damaged: " + check_a);
    EXPECT_EQ(both_lines[1], "B: damaged: " + check_b);

    const json report = json::parse(run_tsbinfo({"--diff", "--json", tsb, dir.path("b.tsb")}).out);
    // The sound side is null, so a reader can tell which file has the problem.
    EXPECT_TRUE(report["damaged"]["a"].is_null());
    const json& b = report["damaged"]["b"];
    // The search for a space starts at position 7, just after "offset ", and so ends the piece
    // after the decimal number: "offset 1048576 (0x100000): ..." would give "offset 1048576".
    EXPECT_EQ("offset " + std::to_string(b["offset"].get<uint64_t>()),
              check_b.substr(0, check_b.find(' ', 7)));
    // The message is looked for inside the line because the line also carries the offset.
    EXPECT_NE(check_b.find(b["message"].get<std::string>()), std::string::npos) << b;
}

TEST(DiffTest, TroubleExitsTwo) {
    TempDir dir;
    const std::string tsb = build_set(dir, two_package_set(pattern_bytes(2000, 77)));
    ASSERT_FALSE(tsb.empty());
    // This file opens and reads well but is no set at all. Unlike a damaged set, which is still
    // compared and exits with 1, it ends the run with 2.
    write_text(dir.path("text.txt"), "not a download file\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Wrong usage ends with the hint to try --help; a file that cannot be opened or read gets its
    // message alone. The bad file is the second argument in one case and the first in the other.
    const std::vector<Case> cases = {
        {{"--diff", tsb}, "tsbinfo: --diff takes two files\nTry 'tsbinfo --help'.\n"},
        {{"--diff", tsb, tsb, tsb}, "tsbinfo: --diff takes two files\nTry 'tsbinfo --help'.\n"},
        {{"--diff", "-", "-"},
         "tsbinfo: --diff reads standard input for one of its files only\nTry 'tsbinfo --help'.\n"},
        {{"--diff", "--check", tsb, tsb},
         "tsbinfo: --diff cannot be combined with --check\nTry 'tsbinfo --help'.\n"},
        {{"--diff", "--target", "4", tsb, tsb},
         "tsbinfo: --diff cannot be combined with --target\nTry 'tsbinfo --help'.\n"},
        {{"--diff", tsb, dir.path("missing.tsb")},
         "tsbinfo: " + dir.path("missing.tsb") + ": cannot open: No such file or directory\n"},
        {{"--diff", dir.root, tsb}, "tsbinfo: " + dir.root + ": is a directory\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = run_tsbinfo(c.args);
        // Every case has at least two arguments, so args[1] exists and can label a failure.
        EXPECT_EQ(result.exit_status, 2) << c.args[1];
        EXPECT_EQ(result.out, "") << c.args[1];
        EXPECT_EQ(result.err, c.err) << c.args[1];
    }
    const ProcessResult text = run_tsbinfo({"--diff", tsb, dir.path("text.txt")});
    EXPECT_EQ(text.exit_status, 2);
    EXPECT_EQ(text.out, "");
    // Only the start is fixed; the reason after "cannot compare: " is left open, which is why this
    // case is not in the table of exact messages.
    EXPECT_EQ(text.err.rfind("tsbinfo: " + dir.path("text.txt") + ": cannot compare: ", 0), 0u)
        << text.err;
}

}  // namespace
