// The headroom figures of tsbinfo against real builds: each set is built by
// the real Vendrak, its figures are read from tsbinfo's JSON, and then the
// set is built again with its weights or a firmware image grown by exactly a
// figure (the package count stays) and by one byte more (one more package,
// or Vendrak's refusal where tsbinfo says so).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "package_format.h"
#include "parameter_sections.h"
#include "tsb_packages.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

// Builds recipe in a fresh directory with the real Vendrak: the number of
// packages of the file it writes, or 0 when Vendrak refuses the set.
size_t packages_built(const SetRecipe& recipe) {
    TempDir dir;
    std::string params;
    for (size_t i = 0; i < recipe.images.size(); ++i) {
        const ImageRecipe& image = recipe.images[i];
        const std::string name = "image" + std::to_string(i) + ".bin";
        write_file(dir.path(name), image.data);
        params += image_section(hex_text(image.target_id), name, "0x0", "") + "\n";
    }
    write_text(dir.path("params.txt"), params);
    write_text(dir.path("network_info.txt"), network_info_text("RGB"));
    const ProcessResult run = run_process(
        VENDRAK_BIN, {"Vendrak", "-r", "network_info.txt", "-o", "set", "params.txt"}, dir.root);
    if (run.exit_status != 0) {
        EXPECT_EQ(run.exit_status, 1) << run.err;
        EXPECT_FALSE(file_exists(dir.path("set.tsb")));
        return 0;
    }
    return json::parse(run_tsbinfo({"--json", dir.path("set.tsb")}).out)["packages"].size();
}

// The recipe with the data of image `index` grown by `more` bytes.
SetRecipe grown(const SetRecipe& recipe, size_t index, size_t more) {
    SetRecipe copy = recipe;
    Bytes& data = copy.images[index].data;
    const Bytes extra = pattern_bytes(more, 99);
    data.insert(data.end(), extra.begin(), extra.end());
    return copy;
}

// An image of length bytes whose data does not end in bytes that read as
// pad bytes.
ImageRecipe image(uint32_t target_id, size_t length, uint32_t seed) {
    ImageRecipe recipe;
    recipe.target_id = target_id;
    recipe.data = pattern_bytes(length, seed);
    recipe.data.back() = 0xA5;
    return recipe;
}

SetRecipe set_of(const std::string& name, const std::vector<ImageRecipe>& images) {
    SetRecipe recipe;
    recipe.name = name;
    recipe.images = images;
    return recipe;
}

// Each recipe has its weights (target 16) last, after its firmware images.
struct HeadroomRow {
    SetRecipe recipe;
    size_t packages;
};

void PrintTo(const HeadroomRow& row, std::ostream* out) {
    *out << row.recipe.name;
}

class HeadroomTest : public ::testing::TestWithParam<HeadroomRow> {};

TEST_P(HeadroomTest, FiguresAgreeWithRealBuildsAtTheirEdges) {
    const HeadroomRow& row = GetParam();
    TempDir dir;
    const std::string tsb = build_set(dir, row.recipe);
    ASSERT_FALSE(tsb.empty());
    const ProcessResult result = run_tsbinfo({"--json", tsb});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const json doc = json::parse(result.out);
    ASSERT_EQ(doc["packages"].size(), row.packages);
    const json& headroom = doc["headroom"];
    ASSERT_TRUE(headroom["note"].is_null()) << headroom;
    const size_t packages = row.packages;
    const size_t weights = row.recipe.images.size() - 1;
    const auto past = [packages](const json& edge) {
        return edge == "refused" ? size_t{0} : packages + 1;
    };

    // The weights: exactly the figure keeps the packages, one byte more
    // needs one more (or is refused where the set has seven).
    const size_t more = headroom["weights"].get<size_t>();
    EXPECT_EQ(headroom["weights_edge"],
              packages == kMaxPackageCount ? "refused" : "one more package");
    EXPECT_EQ(packages_built(grown(row.recipe, weights, more)), packages);
    EXPECT_EQ(packages_built(grown(row.recipe, weights, more + 1)), past(headroom["weights_edge"]));

    // Up to the seventh package full, then refused.
    const size_t most = headroom["weights_to_limit"].get<size_t>();
    EXPECT_EQ(packages_built(grown(row.recipe, weights, most)), kMaxPackageCount);
    EXPECT_EQ(packages_built(grown(row.recipe, weights, most + 1)), 0u);

    // The last firmware image: its own pad bytes and the figure keep the
    // packages, one byte more does not.
    const size_t firmware = weights - 1;
    const json& image = doc["packages"][0]["images"][firmware];
    const size_t room = image["pad"].get<size_t>() + headroom["firmware"].get<size_t>();
    EXPECT_EQ(headroom["firmware"].get<size_t>() % 16, 0u);
    EXPECT_EQ(packages_built(grown(row.recipe, firmware, room)), packages);
    EXPECT_EQ(packages_built(grown(row.recipe, firmware, room + 1)),
              past(headroom["firmware_edge"]));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, HeadroomTest,
    ::testing::Values(
        // One package; the firmware image has no pad bytes.
        HeadroomRow{set_of("one_package", {image(4, 4096, 1), image(16, 300000, 2)}), 1},
        // Three packages, the last one nearly empty: the first package is
        // full before the weights need a fourth; a firmware image with 12
        // pad bytes.
        HeadroomRow{
            set_of("three_packages", {image(4, 5000, 3), image(8, 100, 4), image(16, 2093000, 5)}),
            3},
        // Two packages, the second nearly full: the firmware reaches the
        // next package before the first package is full.
        HeadroomRow{set_of("two_packages_full", {image(4, 2000, 6), image(16, 2090000, 7)}), 2},
        // Seven packages: every edge is Vendrak's refusal.
        HeadroomRow{set_of("seven_packages", {image(4, 1000, 8), image(16, 7000000, 9)}), 7}),
    [](const ::testing::TestParamInfo<HeadroomRow>& info) { return info.param.recipe.name; });

// Files that cannot have the figures: every figure is null, and the note
// and the report's line say why.
TEST(HeadroomTest, FilesWithoutFiguresSayWhy) {
    TempDir dir;
    const std::string tsb =
        build_set(dir, set_of("no_weights", {image(4, 4096, 1), image(8, 100, 2)}));
    ASSERT_FALSE(tsb.empty());
    const Bytes bytes = read_file(tsb);
    const size_t end = tsb_packages_end(bytes);
    write_file(dir.path("set.lvq"), word_reversed(Bytes(bytes.begin(), bytes.begin() + end)));
    Bytes cut = bytes;
    cut.resize(end - 16);
    write_file(dir.path("cut.tsb"), cut);

    TempDir weights_only_dir;
    const std::string weights_only =
        build_set(weights_only_dir, set_of("weights_only", {image(16, 3000000, 3)}));
    ASSERT_FALSE(weights_only.empty());

    // Firmware and weights, then unsound (a pad byte of the end-of-archive
    // record), and sound but with a version Vendrak's parameter file cannot
    // give (the first image's version field, at 80 in the plain package).
    TempDir weights_dir;
    const std::string with_weights =
        build_set(weights_dir, set_of("with_weights", {image(4, 1000, 4), image(16, 5000, 5)}));
    ASSERT_FALSE(with_weights.empty());
    Bytes unsound = read_file(with_weights);
    unsound[unsound.size() - 3] ^= 1;
    write_file(weights_dir.path("unsound.tsb"), unsound);
    const Bytes sound = read_file(with_weights);
    const size_t packages_end = tsb_packages_end(sound);
    Bytes plain = word_reversed(Bytes(sound.begin(), sound.begin() + packages_end));
    const std::string version = "my_file_name";
    std::copy(version.begin(), version.end(), plain.begin() + 80);
    Bytes other_layout = word_reversed(plain);
    other_layout.insert(other_layout.end(), sound.begin() + packages_end, sound.end());
    write_file(weights_dir.path("other_layout.tsb"), other_layout);

    const struct {
        std::string path;
        const char* note;
        bool weights;  // the weights figures are given
    } rows[] = {
        {tsb, "the set holds no weights", false},
        {dir.path("set.lvq"), "a plain package file (.lvq) is not planned by Vendrak", false},
        {dir.path("cut.tsb"), "the file cannot be read whole", false},
        {weights_only, "the first package holds no firmware image", true},
        {weights_dir.path("unsound.tsb"), "the file is not sound", false},
        {weights_dir.path("other_layout.tsb"),
         "Vendrak would not build this file as it is: the version of target 0x04 cannot be "
         "given to Vendrak so that it reads back the same: it contains \"file_name\", which "
         "makes the parameter file read the line as that key",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const json headroom = json::parse(run_tsbinfo({"--json", row.path}).out)["headroom"];
        EXPECT_EQ(headroom["note"], row.note);
        EXPECT_EQ(headroom["weights"].is_number(), row.weights);
        EXPECT_EQ(headroom["weights_edge"].is_string(), row.weights);
        EXPECT_EQ(headroom["weights_to_limit"].is_number(), row.weights);
        EXPECT_TRUE(headroom["firmware"].is_null());
        EXPECT_TRUE(headroom["firmware_edge"].is_null());
        const std::vector<std::string> lines = lines_of(run_tsbinfo({row.path}).out);
        const std::string expected = row.weights
                                         ? std::string("  firmware: unknown (") + row.note + ")"
                                         : std::string("headroom: unknown (") + row.note + ")";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    }
}

}  // namespace
