#include <gtest/gtest.h>

#include <string>

#include "file_call_faults.h"
#include "memory_output.h"
#include "network_info_texts.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "trailer_reader.h"

namespace {

const char kNetworkInfo[] =
    "networkNum=1\nnetworkOrdinal=0\ninputTensorWidth=32\ninputTensorHeight=2\n"
    "outputTensorNum=1\noutputTensorDimSize0=1\noutputTensorPadding0=0\n"
    "outputTensorBytesPerElement0=1\n";

// The network information file cannot be opened: a failure, with nothing
// written to the output.
TEST(RegisterTrailerFailure, AnUnreadableFileWritesNothing) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    write_text(info, kNetworkInfo);
    MemoryOutput memory;
    const CollectedMessages messages;
    g_file_call_faults = {.fail_open = info};
    const RunStatus status = append_register_trailer(info.c_str(), memory.output);
    g_file_call_faults = {};
    EXPECT_EQ(status, RunStatus::ParameterFileError);
    EXPECT_EQ(messages.err, kLoaderNotice + "[DNN_LOADER][ERROR] file open error " + info + " \n" +
                                kLoaderFailed + "Failed to read network info from file: " + info +
                                "\n");
    EXPECT_EQ(memory.bytes(), Bytes{});
}

// The file is read once: when it changes after the load, the trailer still
// holds the text the registers were made from, and exactly those registers.
TEST(RegisterTrailerFailure, AFileChangedDuringTheRunDoesNotMixTheTrailer) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    write_text(info, kNetworkInfo);
    const CollectedMessages quiet;
    MemoryOutput reference;
    ASSERT_EQ(append_register_trailer(info.c_str(), reference.output), RunStatus::Ok);

    std::string changed = kNetworkInfo;
    changed.replace(changed.find("Width=32"), 8, "Width=64");
    MemoryOutput out;
    // Rewritten when the trailer begins to write, after the load.
    g_file_call_faults = {
        .rewrite_on_write_fd = out.fd, .rewrite_path = info, .rewrite_text = changed};
    RunStatus status = append_register_trailer(info.c_str(), out.output);
    g_file_call_faults = {};
    ASSERT_EQ(status, RunStatus::Ok);
    EXPECT_EQ(read_file(info), text_bytes(changed));  // the change did happen
    EXPECT_EQ(out.bytes(), reference.bytes());
}

}  // namespace
