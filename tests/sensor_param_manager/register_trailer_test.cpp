#include <archive_entry.h>
#include <gtest/gtest.h>

#include <string>

#include "sensor_param_manager.h"
#include "test_files.h"
#include "trailer_reader.h"

namespace {

const char kNetworkInfo[] =
    "networkID=000123\n"
    "apParamSize=256\n"
    "networkNum=1\n"
    "networkOrdinal=0\n"
    "inputTensorWidth=224\n"
    "inputTensorHeight=224\n"
    "inputTensorFormat=RGB\n"
    "inputTensorNorm_K00=0x100\n"
    "yClip=0x00FF0000\n"
    "outputTensorNum=2\n"
    "outputTensorDimSize0=1000\n"
    "outputTensorDimSize1=4\n"
    "outputTensorPadding0=8\n"
    "outputTensorPadding1=0\n"
    "outputTensorBytesPerElement0=2\n"
    "outputTensorBytesPerElement1=4\n";

TEST(RegisterTrailer, AppendsTwoMembersAfterTheCallersBytes) {
    TempDir dir;
    std::string info = dir.path("net.txt");
    std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);
    Bytes packages = pattern_bytes(4096, 7);
    write_file(out, packages);

    testing::internal::CaptureStderr();
    RunStatus status = append_register_trailer(info.c_str(), out.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, RunStatus::Ok);
    EXPECT_EQ(err, "[DNN_LOADER] set nw info from file \n");

    Bytes written = read_file(out);
    ASSERT_GT(written.size(), packages.size());
    EXPECT_TRUE(std::equal(packages.begin(), packages.end(), written.begin()));

    TrailerContents trailer = read_trailer_file(out, packages.size());
    ASSERT_TRUE(trailer.ok) << trailer.error;
    EXPECT_FALSE(trailer.trailing_bytes);
    EXPECT_EQ(trailer.archive_length, written.size() - packages.size());
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_EQ(trailer.members[0].path, "vsr820_regs");
    EXPECT_EQ(trailer.members[0].size, 392);
    EXPECT_EQ(trailer.members[0].data.size(), 392u);
    EXPECT_EQ(trailer.members[1].path, "network_info.txt");
    EXPECT_EQ(trailer.members[1].data, text_bytes(kNetworkInfo));
    for (const TrailerMember& m : trailer.members) {
        EXPECT_EQ(m.filetype, static_cast<unsigned>(AE_IFREG));
        EXPECT_EQ(m.permissions, 0644u);
        EXPECT_EQ(m.mtime, 0);
        EXPECT_EQ(m.uid, 0);
        EXPECT_EQ(m.gid, 0);
    }
}

}  // namespace
