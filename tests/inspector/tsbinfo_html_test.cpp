// tsbinfo --html and --html --diff, run as a process on sets built by the real
// Vendrak: text from a hostile file shown literally, the same bytes each run,
// the exit statuses of the text report and of --diff, and -o PAGE written
// whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "tsb_sets.h"

namespace {

// Versions, a packet version, a member name and a file name that a page
// taking them as markup would run or load something from.
constexpr char kScriptVersion[] = "<script>alert(1)";
constexpr char kLinkVersion[] = "javascript:x()";
constexpr char kImgPacket[] = "\"><img onerror=x";
constexpr char kHostileName[] = "\"><img src=x onerror=alert(1)>.tsb";

SetRecipe hostile_recipe() {
    return {"hostile",
            {{4, pattern_bytes(70000, 3), 0x100000, kScriptVersion},
             {16, pattern_bytes(300000, 4), 0x80000000, kLinkVersion}},
            "RGB",
            kImgPacket};
}

// The set, its "vsr820_regs" member renamed "javascript:" (as long, so the
// archive still reads), under a file name that is markup itself.
std::string build_hostile(const TempDir& dir) {
    const std::string tsb = build_set(dir, hostile_recipe());
    if (tsb.empty()) {
        return "";
    }
    Bytes bytes = read_file(tsb);
    const std::string from = "vsr820_regs";
    const std::string to = "javascript:";
    const auto at = std::search(bytes.begin() + static_cast<long>(trailer_offset_of(bytes)),
                                bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end());
    std::copy(to.begin(), to.end(), at);
    const std::string path = dir.path(kHostileName);
    write_file(path, bytes);
    return path;
}

TEST(HtmlTest, TextFromAHostileFileIsShownLiterally) {
    TempDir dir;
    const std::string tsb = build_hostile(dir);
    ASSERT_FALSE(tsb.empty());
    const ProcessResult run = run_tsbinfo({"--html", kHostileName}, dir.root);
    // The renamed member breaks the trailer: the page says so, the file can
    // still be read.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string& page = run.out;

    // Each text as the page must carry it: every markup character a
    // character reference.
    const struct {
        const char* where;
        const char* escaped;
    } kRows[] = {
        {"image version", "&quot;&lt;script&gt;alert(1)&quot;"},
        {"weights version", "&quot;javascript:x()&quot;"},
        {"packet version", "&quot;\\&quot;&gt;&lt;img onerror=x&quot;"},
        {"member name", "&quot;javascript:&quot;"},
        {"file name", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;.tsb"},
    };
    for (const auto& row : kRows) {
        EXPECT_NE(page.find(row.escaped), std::string::npos) << row.where;
    }
    // Nothing of it is markup: every tag in the page is one of the page's
    // own, so no element, attribute or handler came from the file.
    const std::set<std::string> kOwnTags = {
        "!DOCTYPE", "html", "head",   "meta",    "title",  "style",   "body",   "svg",
        "defs",     "pattern", "rect", "circle", "path",   "header",  "h1",     "h2",
        "h3",       "code",  "main",  "p",       "dl",     "dt",      "dd",     "ul",
        "li",       "strong", "figure", "figcaption", "div", "g",     "line",   "text",
        "table",    "tr",    "th",    "td",      "span",   "details", "summary", "pre",
        "br",       "section"};
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        size_t name = at + 1 + (page[at + 1] == '/' ? 1 : 0);
        size_t end = name;
        while (end < page.size() && (std::isalnum(static_cast<unsigned char>(page[end])) ||
                                     page[end] == '!')) {
            ++end;
        }
        EXPECT_EQ(kOwnTags.count(page.substr(name, end - name)), 1u)
            << page.substr(at, 40);
    }
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                        "'none'; style-src 'unsafe-inline'; img-src data:"),
              std::string::npos);
}

TEST(HtmlTest, TheSameFileGivesTheSameBytes) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params());
    ASSERT_FALSE(tsb.empty());
    const ProcessResult first = run_tsbinfo({"--html", tsb});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // Another time, another SOURCE_DATE_EPOCH, another day: the page holds no
    // time at all.
    const ProcessResult second =
        run_shell("SOURCE_DATE_EPOCH=1700000000 TZ=Asia/Tokyo tsbinfo --html network.tsb", dir.root);
    ASSERT_EQ(second.exit_status, 0) << second.err;
    // The file's name is the one difference between the two runs' words.
    std::string renamed = first.out;
    for (size_t at = renamed.find(tsb); at != std::string::npos; at = renamed.find(tsb, at)) {
        renamed.replace(at, tsb.size(), "network.tsb");
    }
    EXPECT_EQ(second.out, renamed);
    EXPECT_EQ(run_tsbinfo({"--html", tsb}).out, first.out);
}

TEST(HtmlTest, ExitStatusesAreThoseOfTheReportAndOfDiff) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params());
    ASSERT_FALSE(tsb.empty());
    Bytes damaged = read_file(tsb);
    damaged[72] ^= 0x7F;  // the first image's image_size leads nowhere
    write_file(dir.path("damaged.tsb"), damaged);
    Bytes truncated = read_file(tsb);
    truncated.resize(1200000);
    write_file(dir.path("truncated.tsb"), truncated);
    write_text(dir.path("garbage.bin"), "not a package");

    const struct {
        std::vector<std::string> args;
        int status;
        bool page;  // a page on standard output
        const char* err;  // a fragment of standard error ("" for none at all)
    } kRows[] = {
        {{"--html", "network.tsb"}, 0, true, ""},
        {{"--html", "--check", "network.tsb"}, 0, true, ""},
        // A damaged file is shown; its problems go to standard error as the
        // text report's do.
        {{"--html", "damaged.tsb"}, 1, true, "damaged.tsb: offset 72 (0x48): "},
        {{"--html", "--check", "damaged.tsb"}, 1, true, "damaged.tsb: offset 72 (0x48): "},
        {{"--html", "truncated.tsb"}, 1, true, "truncated.tsb: offset 1048576 (0x100000): "},
        {{"--html", "missing.tsb"}, 2, false, "tsbinfo: missing.tsb: cannot open"},
        {{"--html", "--diff", "network.tsb", "network.tsb"}, 0, true, ""},
        {{"--html", "--diff", "network.tsb", "damaged.tsb"}, 1, true, ""},
        {{"--html", "--diff", "network.tsb", "garbage.bin"}, 2, false, "cannot compare"},
        {{"--html", "network.tsb", "damaged.tsb"}, 2, false, "--html takes one FILE"},
        {{"--html", "--json", "network.tsb"}, 2, false, "--html cannot be combined with --json"},
        {{"--html", "--diff", "--check", "network.tsb", "network.tsb"}, 2, false,
         "--html cannot be combined with --check"},
        {{"-o", "page.html", "network.tsb"}, 2, false, "-o goes only with --html"},
        {{"--html", "-o", "", "network.tsb"}, 2, false, "-o needs a file name"},
        {{"--html", "--check"}, 2, false, "no file given"},
        {{"--html", "--diff", "-o", "page.html", "network.tsb"}, 2, false,
         "--diff takes two files"},
        {{"--html", "--diff", "-", "-"}, 2, false,
         "--diff reads standard input for one of its files only"},
        {{"--diff", "-o", "page.html", "network.tsb", "network.tsb"}, 2, false,
         "-o goes only with --html"},
        // Another mode's word is refused as a page's, in one order, once the
        // options that belong to that mode are judged as they are without
        // --html.
        {{"--html", "--extract", "out", "network.tsb"}, 2, false,
         "--html cannot be combined with --extract"},
        {{"--html", "--force", "--target", "4", "network.tsb"}, 2, false,
         "--html cannot be combined with --force"},
        {{"--html", "--diff", "--sbom", "network.tsb", "network.tsb"}, 2, false,
         "--html cannot be combined with --sbom"},
        {{"--html", "--sbom", "--json", "network.tsb"}, 2, false,
         "--html cannot be combined with --json"},
        {{"--html", "-C", ".", "--plan", "--", "Vendrak"}, 2, false,
         "--html cannot be combined with --plan"},
        {{"--html", "--verify", "network.tsb", "--plan", "--", "Vendrak"}, 2, false,
         "--html cannot be combined with --verify"},
        {{"--html", "--sign", "key.pem", "--provenance", "out.tsb", "--", "Vendrak"}, 2, false,
         "--html cannot be combined with --provenance"},
        {{"--html", "-C", ".", "network.tsb"}, 2, false, "-C goes only with --verify"},
        {{"--html", "--key", "key.pem", "network.tsb"}, 2, false, "--key goes only with"},
        {{"--provenance", "out.tsb", "--source", "x", "-o", "page.html", "--", "Vendrak"}, 2,
         false, "--source URI and --source-commit SHA go together"},
    };
    for (const auto& row : kRows) {
        const ProcessResult run = run_tsbinfo(row.args, dir.root);
        const std::string shown = row.args[0] + " " + row.args[1] + " " + row.args.back();
        EXPECT_EQ(run.exit_status, row.status) << shown << "\n" << run.err;
        EXPECT_EQ(run.out.rfind("<!DOCTYPE html>\n", 0) == 0, row.page) << shown;
        if (row.page) {
            EXPECT_EQ(run.out.substr(run.out.size() - 8), "</html>\n") << shown;
        }
        if (row.err[0] == '\0') {
            EXPECT_EQ(run.err, "") << shown;
        } else {
            EXPECT_NE(run.err.find(row.err), std::string::npos) << shown << "\n" << run.err;
        }
    }
    EXPECT_FALSE(file_exists(dir.path("page.html")));
}

TEST(HtmlTest, OutputFileIsWrittenWholeOrNotAtAll) {
    TempDir dir;
    const std::string tsb = build_example(dir, example_params());
    ASSERT_FALSE(tsb.empty());
    const std::string page = run_tsbinfo({"--html", "network.tsb"}, dir.root).out;
    ASSERT_FALSE(page.empty());

    // The page goes to the file, nothing to standard output; an earlier file
    // is replaced.
    write_text(dir.path("page.html"), "old page");
    const ProcessResult written = run_tsbinfo({"--html", "-o", "page.html", "network.tsb"}, dir.root);
    EXPECT_EQ(written.exit_status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(file_text(dir.path("page.html")), page);

    // A run that fails leaves the earlier page as it was and nothing beside it.
    write_text(dir.path("page.html"), "old page");
    const auto before = directory_snapshot(dir.root);
    const struct {
        std::vector<std::string> args;
        int status;
        const char* err;
    } kFailures[] = {
        {{"--html", "-o", "page.html", "missing.tsb"}, 2, "tsbinfo: missing.tsb: cannot open"},
        {{"--html", "--diff", "-o", "page.html", "network.tsb", "missing.tsb"}, 2,
         "tsbinfo: missing.tsb: cannot open"},
        // The input itself is never the page.
        {{"--html", "-o", "network.tsb", "network.tsb"}, 1,
         "tsbinfo: output file network.tsb is also an input file\n"},
        {{"--html", "--diff", "-o", "network.tsb", "network.tsb", "network.tsb"}, 2,
         "tsbinfo: output file network.tsb is also an input file\n"},
        {{"--html", "-o", "no/such/folder/page.html", "network.tsb"}, 1,
         "tsbinfo: cannot create no/such/folder/page.html: No such file or directory\n"},
    };
    for (const auto& row : kFailures) {
        const ProcessResult run = run_tsbinfo(row.args, dir.root);
        EXPECT_EQ(run.exit_status, row.status) << row.args[2] << "\n" << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(row.err, 0), 0u) << run.err;
        EXPECT_EQ(directory_snapshot(dir.root), before) << run.err;
    }

    // The page of a comparison goes the same way.
    const ProcessResult diff =
        run_tsbinfo({"--html", "--diff", "-o", "diff.html", "network.tsb", "network.tsb"}, dir.root);
    EXPECT_EQ(diff.exit_status, 0) << diff.err;
    EXPECT_EQ(file_text(dir.path("diff.html")),
              run_tsbinfo({"--html", "--diff", "network.tsb", "network.tsb"}, dir.root).out);
}

}  // namespace
