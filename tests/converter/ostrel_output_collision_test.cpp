// Ostrel refuses an output file that is its network information file, after
// "format ok" and before the output is created or emptied; converting the
// .lvq input in place still works.

#include <sys/stat.h>
#include <unistd.h>

#include "ostrel_fixture.h"

namespace {

TEST_F(OstrelTest, OutputThatIsTheNetworkInformationFileIsRefused) {
    ASSERT_EQ(symlink("net.txt", at("net-link.txt").c_str()), 0);
    ASSERT_EQ(link(at("net.txt").c_str(), at("net-hard.txt").c_str()), 0);
    struct Case {
        const char* network_info;
        const char* output;
    };
    const Case cases[] = {
        {"net.txt", "net.txt"},      {"net.txt", "net-link.txt"},   {"net-link.txt", "net.txt"},
        {"net.txt", "net-hard.txt"}, {"net-hard.txt", "./net.txt"},
    };
    const Bytes lvq = read_file(at("in.lvq"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.network_info) + " -> " + c.output);
        const ProcessResult r = run({"-r", c.network_info, "-o", c.output, "in.lvq"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "format ok\nParameter Error\n");
        EXPECT_EQ(r.err,
                  std::string("error: output file ") + c.output + " is also an input file\n");
        EXPECT_TRUE(read_file(at("net.txt")) == network_info);
        EXPECT_TRUE(read_file(at("in.lvq")) == lvq);
    }
}

// The input may be the output, by its name or through a link: the input is
// read once and the output replaced at the end. A symbolic link stays and its
// target is replaced; another hard link keeps the earlier bytes.
TEST_F(OstrelTest, InPlaceConversionIsNoCollision) {
    for (const char* output : {"in.lvq", "lvq-link", "lvq-hard"}) {
        SCOPED_TRACE(output);
        write_text(at("in.lvq"), kSmallPackage);
        std::remove(at("lvq-link").c_str());
        std::remove(at("lvq-hard").c_str());
        ASSERT_EQ(symlink("in.lvq", at("lvq-link").c_str()), 0);
        ASSERT_EQ(link(at("in.lvq").c_str(), at("lvq-hard").c_str()), 0);
        const ProcessResult r = run({"-r", "net.txt", "-o", output, "in.lvq"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, "format ok\n");
        const std::string converted = std::string(output) == "lvq-hard" ? "lvq-hard" : "in.lvq";
        expect_converted(at(converted), text_bytes(kSmallSwapped));
        struct stat link_status {};
        EXPECT_EQ(lstat(at("lvq-link").c_str(), &link_status), 0);
        EXPECT_TRUE(S_ISLNK(link_status.st_mode));
        if (converted == "lvq-hard") {
            EXPECT_EQ(read_file(at("in.lvq")), text_bytes(kSmallPackage));
        }
    }
}

}  // namespace
