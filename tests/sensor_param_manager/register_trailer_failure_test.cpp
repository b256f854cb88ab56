#include <gtest/gtest.h>

#include <string>

#include "file_call_faults.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "trailer_reader.h"

namespace {

const char kStart[] = "[DNN_LOADER] set nw info from file \n";
const char kNetworkInfo[] =
    "networkNum=1\nnetworkOrdinal=0\ninputTensorWidth=32\ninputTensorHeight=2\n"
    "outputTensorNum=1\noutputTensorDimSize0=1\noutputTensorPadding0=0\n"
    "outputTensorBytesPerElement0=1\n";

// The network information file cannot be examined or read for the copy after
// the loader has read it, or the output's final close fails: each is a
// failure, and the output keeps the caller's bytes.
TEST(RegisterTrailerFailure, CopyAndCloseFailuresTakeTheAppendBack) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    const std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);

    struct Case {
        FileCallFaults faults;
        std::string message;
    };
    const Case cases[] = {
        {{info, "", "", ""}, "error: stat " + info + "\n"},
        {{"", "", info, ""}, "error: open " + info + "\n"},
        {{"", info, "", ""}, "error: read " + info + "\n"},
        {{"", "", "", out}, "Can't write file " + out + "\n"},
    };
    for (const Case& c : cases) {
        const Bytes packages = pattern_bytes(2048, 5);
        write_file(out, packages);
        testing::internal::CaptureStderr();
        g_file_call_faults = c.faults;
        RunStatus status = append_register_trailer(info.c_str(), out.c_str());
        g_file_call_faults = {};
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, RunStatus::InternalError) << c.message;
        EXPECT_EQ(err, kStart + c.message);
        EXPECT_EQ(read_file(out), packages) << c.message;
    }

    // And with the switches off, the same call succeeds.
    testing::internal::CaptureStderr();
    EXPECT_EQ(append_register_trailer(info.c_str(), out.c_str()), RunStatus::Ok);
    testing::internal::GetCapturedStderr();
    TrailerContents trailer = read_trailer_file(out, 2048);
    ASSERT_TRUE(trailer.ok) << trailer.error;
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_EQ(trailer.members[1].data, text_bytes(kNetworkInfo));
}

}  // namespace
