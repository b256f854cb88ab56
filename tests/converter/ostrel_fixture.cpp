/*
 * Prepares the working directory for the converter tests, starts the converter there and checks
 * the files it writes. SetUp keeps the network information bytes in network_info, and
 * expect_converted later compares the archived copy with them, so a test must not change that
 * member in between. The check splits a file at the length of the expected words and reads the
 * rest as a cpio archive.
 */
#include "ostrel_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>

#include "trailer_reader.h"

void OstrelTest::SetUp() {
    network_info = example_network_info();
    ASSERT_FALSE(network_info.empty());
    write_file(at("net.txt"), network_info);
    write_text(at("in.lvq"), kSmallPackage);
}

ProcessResult OstrelTest::run(const std::vector<std::string>& args, const std::string& name) {
    std::vector<std::string> words{name};
    words.insert(words.end(), args.begin(), args.end());
    return run_process(OSTREL_BIN, words, dir.root);
}

void OstrelTest::expect_converted(const std::string& file, const Bytes& swapped) {
    const Bytes out = read_file(file);
    // Stops here on a short file, because the comparison and the split below would run past its
    // end. With the 8-byte small package the trailer starts at offset 8.
    ASSERT_GT(out.size(), swapped.size()) << file;
    EXPECT_TRUE(std::equal(swapped.begin(), swapped.end(), out.begin())) << file;

    const TrailerContents trailer =
        read_trailer(Bytes(out.begin() + static_cast<std::ptrdiff_t>(swapped.size()), out.end()));
    ASSERT_TRUE(trailer.ok) << trailer.error;
    EXPECT_FALSE(trailer.trailing_bytes);
    EXPECT_EQ(trailer.format, ARCHIVE_FORMAT_CPIO_SVR4_NOCRC);
    const std::vector<TrailerMember>& members = trailer.members;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].path, "vsr820_regs");
    EXPECT_EQ(members[0].data.size(), 392u);
    // The example network is RGB: the first record selects input mode 2.
    const Bytes first_record{0x50, 0xD7, 0x01, 0x02, 0x00, 0x00, 0x00};
    // The size is tested again because the EXPECT above does not stop the function.
    EXPECT_TRUE(members[0].data.size() >= first_record.size() &&
                std::equal(first_record.begin(), first_record.end(), members[0].data.begin()));
    EXPECT_EQ(members[1].path, "network_info.txt");
    EXPECT_EQ(members[1].data, network_info);
    for (const TrailerMember& m : members) {
        EXPECT_EQ(m.filetype, static_cast<unsigned>(AE_IFREG)) << m.path;
        EXPECT_EQ(m.permissions, 0644u) << m.path;
    }
}
