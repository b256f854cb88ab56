#include "ostrel_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

bool read_trailer(const Bytes& bytes, size_t offset, std::vector<TrailerMember>& members) {
    members.clear();
    if (offset > bytes.size()) {
        ADD_FAILURE() << "trailer offset " << offset << " beyond file of " << bytes.size();
        return false;
    }
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  &archive_read_free);
    archive_read_support_format_cpio(reader.get());
    archive_read_support_filter_none(reader.get());
    if (archive_read_open_memory(reader.get(), bytes.data() + offset, bytes.size() - offset) !=
        ARCHIVE_OK) {
        ADD_FAILURE() << "libarchive: " << archive_error_string(reader.get());
        return false;
    }
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        TrailerMember member;
        member.path = archive_entry_pathname(entry);
        member.file_type = archive_entry_filetype(entry);
        member.permissions = archive_entry_perm(entry);
        member.data.resize(static_cast<size_t>(archive_entry_size(entry)));
        if (!member.data.empty() &&
            archive_read_data(reader.get(), member.data.data(), member.data.size()) !=
                static_cast<la_ssize_t>(member.data.size())) {
            ADD_FAILURE() << "short member " << member.path;
            return false;
        }
        members.push_back(std::move(member));
    }
    if (rc != ARCHIVE_EOF) {
        ADD_FAILURE() << "libarchive: " << archive_error_string(reader.get());
        return false;
    }
    return true;
}

Bytes swap_words(const Bytes& data) {
    Bytes out(data.size());
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        for (size_t j = 0; j < 4; ++j) {
            out[i + j] = data[i + 3 - j];
        }
    }
    return out;
}

void OstrelTest::SetUp() {
    network_info = read_file(EXAMPLES_DIR "/network_info.txt");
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
    ASSERT_GT(out.size(), swapped.size()) << file;
    EXPECT_TRUE(std::equal(swapped.begin(), swapped.end(), out.begin())) << file;

    std::vector<TrailerMember> members;
    ASSERT_TRUE(read_trailer(out, swapped.size(), members));
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].path, "vsr820_regs");
    EXPECT_EQ(members[0].data.size(), 392u);
    EXPECT_EQ(members[1].path, "network_info.txt");
    EXPECT_EQ(members[1].data, network_info);
    for (const TrailerMember& m : members) {
        EXPECT_EQ(m.file_type, static_cast<unsigned>(AE_IFREG)) << m.path;
        EXPECT_EQ(m.permissions, 0644u) << m.path;
    }

    // The archive ends the file: its end record, its alignment, nothing more.
    const std::string tail(out.end() - 16, out.end());
    const size_t end = tail.rfind("TRAILER!!!");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(tail.substr(end + 10), std::string(tail.size() - end - 10, '\0'));
}
