#include <gtest/gtest.h>

#include <string>

#include "file_call_faults.h"
#include "network_info_texts.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "trailer_reader.h"

namespace {

const char kNetworkInfo[] =
    "networkNum=1\nnetworkOrdinal=0\ninputTensorWidth=32\ninputTensorHeight=2\n"
    "outputTensorNum=1\noutputTensorDimSize0=1\noutputTensorPadding0=0\n"
    "outputTensorBytesPerElement0=1\n";

// The network information file cannot be opened, or the output's final close
// fails: each is a failure, and the output keeps the caller's bytes.
TEST(RegisterTrailerFailure, FailuresLeaveTheCallersBytes) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    const std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);

    struct Case {
        FileCallFaults faults;
        RunStatus status;
        std::string message;
    };
    const Case cases[] = {
        {{.fail_open = info},
         RunStatus::ParameterFileError,
         "[DNN_LOADER][ERROR] file open error " + info + " \n" + kLoaderFailed +
             "Failed to read network info from file: " + info + "\n"},
        {{.fail_fclose = out}, RunStatus::InternalError, "Can't write file " + out + "\n"},
    };
    for (const Case& c : cases) {
        const Bytes packages = pattern_bytes(2048, 5);
        write_file(out, packages);
        testing::internal::CaptureStderr();
        g_file_call_faults = c.faults;
        RunStatus status = append_register_trailer(info.c_str(), out.c_str());
        g_file_call_faults = {};
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.message;
        EXPECT_EQ(err, kLoaderNotice + c.message);
        EXPECT_EQ(read_file(out), packages) << c.message;
    }
}

// The file is read once: when it changes after the load, the trailer still
// holds the text the registers were made from, and exactly those registers.
TEST(RegisterTrailerFailure, AFileChangedDuringTheRunDoesNotMixTheTrailer) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    const std::string reference = dir.path("reference.tsb");
    const std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);
    testing::internal::CaptureStderr();
    ASSERT_EQ(append_register_trailer(info.c_str(), reference.c_str()), RunStatus::Ok);

    std::string changed = kNetworkInfo;
    changed.replace(changed.find("Width=32"), 8, "Width=64");
    g_file_call_faults = {.rewrite_on_append = out, .rewrite_path = info, .rewrite_text = changed};
    RunStatus status = append_register_trailer(info.c_str(), out.c_str());
    g_file_call_faults = {};
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, RunStatus::Ok);
    EXPECT_EQ(read_file(info), text_bytes(changed));  // the change did happen
    EXPECT_EQ(read_file(out), read_file(reference));
}

}  // namespace
