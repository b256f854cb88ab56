/*
 * Runs append_register_trailer on files and reads back the cpio archive it leaves at the end of
 * the output. The helper append opens the output, runs the step and returns its status with the
 * collected messages. read_trailer_file then parses the bytes from a given offset, and record and
 * record_at serve to compare single register records. The tests cover the two archive members and
 * their order, presets, repeated runs, a large input and failures.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "memory_output.h"
#include "network_info_texts.h"
#include "sensor_param_manager.h"
#include "test_files.h"
#include "trailer_reader.h"

namespace {

// Header 256 -> 268 bytes, one unit. Input 224 x 224 RGB: 150528 bytes, 59
// units. Outputs (1000 + 8) * 2 = 2016 and (4 + 0) * 4 = 16 bytes, one unit each.
const std::string kNetworkInfo = one_network_info(
    "inputTensorWidth=224\n"
    "inputTensorHeight=224\n"
    "inputTensorFormat=RGB\n"
    "inputTensorNorm_K00=0x100\n"
    "yClip=0x00FF0000\n"
    "inputNorm_CH1=0x80\n");

struct TrailerRun {
    RunStatus status;
    std::string err;
};

// The trailer step on out, opened for appending and adopted as the run's
// output (created when missing), its messages collected through the sink.
TrailerRun append(const std::string& info, const std::string& out) {
    // O_APPEND puts the archive after the bytes the file already holds, and O_CREAT covers the
    // tests that name a file not yet there.
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // An ASSERT macro returns without a value, so it cannot be used in a function with a result; a
    // failed open is recorded here and the run goes on.
    EXPECT_GE(fd, 0) << out;
    const CollectedMessages messages;
    RunOutput output;
    adopt_output_descriptor(output, fd, out.c_str());
    const RunStatus status = append_register_trailer(info.c_str(), output);
    ::close(fd);
    return {status, messages.err};
}

// Builds the expected bytes without the writer under test. The size comes before the value here,
// in the order of the bytes, while i2c_access_write_buffer takes the value first.
Bytes record(uint16_t addr, uint8_t size, uint32_t val) {
    return {static_cast<uint8_t>(addr),
            static_cast<uint8_t>(addr >> 8),
            size,
            static_cast<uint8_t>(val),
            static_cast<uint8_t>(val >> 8),
            static_cast<uint8_t>(val >> 16),
            static_cast<uint8_t>(val >> 24)};
}

// Nothing here checks the index, so the tests assert a size of 392 before they call it; index 55
// then ends exactly at 392.
Bytes record_at(const Bytes& registers, size_t index) {
    return Bytes(registers.begin() + 7 * index, registers.begin() + 7 * index + 7);
}

// Time, owner and inode number are fixed at zero, so these header fields do not depend on when or
// by whom the program is run. The size in the header must equal the length of the data read.
void expect_sound_member(const TrailerMember& m) {
    EXPECT_EQ(m.filetype, static_cast<unsigned>(AE_IFREG)) << m.path;
    EXPECT_EQ(m.permissions, 0644u) << m.path;
    EXPECT_EQ(m.mtime, 0) << m.path;
    EXPECT_EQ(m.uid, 0) << m.path;
    EXPECT_EQ(m.gid, 0) << m.path;
    EXPECT_EQ(m.ino, 0) << m.path;
    EXPECT_EQ(m.nlink, 0u) << m.path;
    EXPECT_TRUE(m.size_is_set) << m.path;
    EXPECT_EQ(static_cast<size_t>(m.size), m.data.size()) << m.path;
}

TEST(RegisterTrailer, AppendsTwoMembersAfterTheCallersBytes) {
    TempDir dir;
    const std::string info = dir.path("net.txt");  // any name: stored as network_info.txt
    const std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);
    const Bytes packages = pattern_bytes(4096, 7);
    write_file(out, packages);

    TrailerRun run = append(info, out);
    EXPECT_EQ(run.status, RunStatus::Ok);
    EXPECT_EQ(run.err, kLoaderNotice);

    const Bytes written = read_file(out);
    ASSERT_GT(written.size(), packages.size());
    EXPECT_TRUE(std::equal(packages.begin(), packages.end(), written.begin()));

    // Reading starts at 4096, right after the caller's bytes, and the archive length must account
    // for the rest of the file.
    TrailerContents trailer = read_trailer_file(out, packages.size());
    ASSERT_TRUE(trailer.ok) << trailer.error;
    EXPECT_EQ(trailer.format, ARCHIVE_FORMAT_CPIO_SVR4_NOCRC);
    EXPECT_FALSE(trailer.trailing_bytes);
    ASSERT_EQ(trailer.archive_length, written.size() - packages.size());
    // The archive ends with the format's own end-of-archive record, unpadded.
    const std::string tail(written.end() - 124, written.end());
    // The 124 bytes are a 110-byte header that begins with the magic 070701, the 11-byte name with
    // its closing zero byte, and 3 bytes that pad 121 to a multiple of four.
    EXPECT_EQ(tail.substr(0, 6), "070701");
    EXPECT_EQ(tail.substr(110, 11), std::string("TRAILER!!!", 11));

    ASSERT_EQ(trailer.members.size(), 2u);
    const TrailerMember& regs = trailer.members[0];
    const TrailerMember& text = trailer.members[1];
    EXPECT_EQ(regs.path, "vsr820_regs");
    EXPECT_EQ(text.path, "network_info.txt");
    expect_sound_member(regs);
    expect_sound_member(text);
    EXPECT_EQ(text.data, text_bytes(kNetworkInfo));

    ASSERT_EQ(regs.size, 392);
    EXPECT_EQ(record_at(regs.data, 0), record(0xD750, 1, 2));
    EXPECT_EQ(record_at(regs.data, 1), record(0xD76C, 2, 0x100));
    EXPECT_EQ(record_at(regs.data, 13), record(0xD784, 4, 0x00FF0000));
    // Channel 0 without keys: the presets 0, 0, 255, 0. Channel 1 from the file.
    EXPECT_EQ(record_at(regs.data, 16), record(0xD708, 2, 0));
    EXPECT_EQ(record_at(regs.data, 17), record(0xD70A, 1, 0));
    EXPECT_EQ(record_at(regs.data, 18), record(0xD70C, 2, 255));
    EXPECT_EQ(record_at(regs.data, 19), record(0xD70E, 2, 0));
    EXPECT_EQ(record_at(regs.data, 20), record(0xD710, 2, 0x80));
    // The text has no YGain key, so the preset 32 is sent.
    EXPECT_EQ(record_at(regs.data, 37), record(0xD600, 1, 32));
    // Header and input give 1 + 59 = 60 units, header and the two outputs 1 + 1 + 1 = 3.
    EXPECT_EQ(record_at(regs.data, 54), record(0x305E, 2, 60));
    EXPECT_EQ(record_at(regs.data, 55), record(0x3060, 2, 3));
}

// A BayerRGB network without any channel key: each of the four channels
// sends its presets (norm 0, shift 0, clip max 255, clip min 0) to its own
// registers.
TEST(RegisterTrailer, ChannelPresetsReachAllFourChannels) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    const std::string out = dir.path("out.tsb");
    write_text(info, one_network_info("inputTensorWidth=224\n"
                                      "inputTensorHeight=224\n"
                                      "inputTensorFormat=BayerRGB\n"));
    ASSERT_EQ(append(info, out).status, RunStatus::Ok);
    const TrailerContents trailer = read_trailer_file(out, 0);
    ASSERT_TRUE(trailer.ok) << trailer.error;
    ASSERT_EQ(trailer.members.size(), 2u);
    const Bytes& regs = trailer.members[0].data;
    ASSERT_EQ(regs.size(), 392u);
    EXPECT_EQ(record_at(regs, 0), record(0xD750, 1, 5));  // the four-channel mode

    struct Channel {
        int number;
        // Index in the 56-record list: the four-channel group starts at 38 and each channel takes
        // four records, so channel 2 starts at 38 + 2 * 4 = 46.
        size_t first_record;
        uint16_t norm, shift, clip_max, clip_min;  // register addresses
    };
    const Channel channels[] = {
        {0, 38, 0xD684, 0xD686, 0xD688, 0xD68A},
        {1, 42, 0xD68C, 0xD68E, 0xD690, 0xD692},
        {2, 46, 0xD694, 0xD696, 0xD698, 0xD69A},
        {3, 50, 0xD69C, 0xD69E, 0xD6A0, 0xD6A2},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE("channel " + std::to_string(c.number));
        EXPECT_EQ(record_at(regs, c.first_record), record(c.norm, 2, 0));
        EXPECT_EQ(record_at(regs, c.first_record + 1), record(c.shift, 1, 0));
        EXPECT_EQ(record_at(regs, c.first_record + 2), record(c.clip_max, 2, 255));
        EXPECT_EQ(record_at(regs, c.first_record + 3), record(c.clip_min, 2, 0));
    }
}

// Makes the expected registers by calling the loader and the generator directly, then asks the
// trailer step for the same bytes.
TEST(RegisterTrailer, RegisterMemberEqualsTheSequenceOfTheLoadedFile) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    write_text(info, kNetworkInfo);

    NetworkTable table;
    // The presets go in before the load, because keys missing from the file keep what the table
    // holds. The load has no table argument, so the table must be registered first.
    preset_network_table(table);
    set_dnn_nw_info_table(table);
    {
        const CollectedMessages quiet;
        NetworkInfoText text;
        ASSERT_EQ(load_dnn_nw_info_file(info.c_str(), SC_OPTION_BINNING_OPT_NONE, &text), 0);
    }
    Bytes expected(392);
    ASSERT_EQ(i2c_from_network_info(nullptr, expected.data(), 392, table, 1, 0), 392u);
    release_output_tensor_arrays(table, kNetworkTableSize);

    // Twice in one process: the same bytes each time.
    for (int round = 0; round < 2; ++round) {
        const std::string out = dir.path("out" + std::to_string(round) + ".tsb");
        // Each call loads the file again, so values left over from round 0 would show as a
        // difference in round 1.
        ASSERT_EQ(append(info, out).status, RunStatus::Ok);
        TrailerContents trailer = read_trailer_file(out, 0);
        ASSERT_EQ(trailer.members.size(), 2u);
        EXPECT_EQ(trailer.members[0].data, expected);
    }
}

TEST(RegisterTrailer, CopiesALargeFileWhole) {
    TempDir dir;
    const std::string info = dir.path("big_info.cfg");
    std::string text = kNetworkInfo;
    // Grows the text to at least 24676 bytes, so a copy that stops at 8192, 16384 or 24576 bytes
    // is noticed. The extra keys must not make the load fail.
    for (int i = 0; text.size() < 3 * 8192 + 100; ++i) {
        text += "unusedKey" + std::to_string(i) + "=" + std::string(40, 'x') + "\n";
    }
    write_text(info, text);
    const std::string out = dir.path("out.tsb");  // does not exist yet: created anew

    ASSERT_EQ(append(info, out).status, RunStatus::Ok);
    TrailerContents trailer = read_trailer_file(out, 0);
    ASSERT_TRUE(trailer.ok) << trailer.error;
    EXPECT_FALSE(trailer.trailing_bytes);
    ASSERT_EQ(trailer.members.size(), 2u);
    EXPECT_EQ(trailer.members[1].path, "network_info.txt");
    EXPECT_EQ(trailer.members[1].size, static_cast<int64_t>(text.size()));
    EXPECT_EQ(trailer.members[1].data, text_bytes(text));
}

// Tests the reader itself: other tests rely on trailing_bytes being set when something follows the
// end record. The extra byte does not count towards archive_length.
TEST(RegisterTrailer, ReaderSeesBytesAfterTheEndRecord) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    const std::string out = dir.path("out.tsb");
    write_text(info, kNetworkInfo);
    ASSERT_EQ(append(info, out).status, RunStatus::Ok);
    Bytes bytes = read_file(out);
    bytes.push_back(0);
    TrailerContents trailer = read_trailer(bytes);
    EXPECT_TRUE(trailer.ok);
    EXPECT_TRUE(trailer.trailing_bytes);
    EXPECT_EQ(trailer.archive_length, bytes.size() - 1);
}

// Failures that leave the output file exactly as the caller wrote it.
TEST(RegisterTrailer, FailuresLeaveTheOutputUnchanged) {
    TempDir dir;
    const std::string rejected = dir.path("rejected.txt");
    write_text(rejected, "networkNum=0\n");
    // Two networks load, but the register sequence describes one only.
    const std::string two = dir.path("two.txt");
    // The loader accepts this text, and i2c_from_network_info then returns 0 for a count of 2. The
    // status is therefore InternalError and not ParameterFileError, with no loader failure
    // message.
    std::string two_text = "networkNum=2\n";
    for (const char* ordinal : {"0", "1"}) {
        two_text += std::string("networkOrdinal=") + ordinal +
                    "\noutputTensorNum=1\noutputTensorDimSize0=1\noutputTensorPadding0=0\n"
                    "outputTensorBytesPerElement0=1\n";
    }
    write_text(two, two_text);

    struct Case {
        std::string info;
        RunStatus status;
        std::string err;
    };
    const Case cases[] = {
        {rejected, RunStatus::ParameterFileError,
         kLoaderNotice + "[DNN_LOADER][ERROR] Invalid num of networks 0\n" + kLoaderFailed +
             "Failed to read network info from file: " + rejected + "\n"},
        {dir.path("missing.txt"), RunStatus::ParameterFileError,
         kLoaderNotice +
             ("[DNN_LOADER][ERROR] file open error " + dir.path("missing.txt") + " \n") +
             kLoaderFailed + "Failed to read network info from file: " + dir.path("missing.txt") +
             "\n"},
        {two, RunStatus::InternalError, kLoaderNotice + std::string("Can't readt information\n")},
    };
    for (const Case& c : cases) {
        const std::string out = dir.path("out.tsb");
        const Bytes packages = pattern_bytes(1000, 3);
        // The output is written anew for each case, so a change made by one case cannot carry over
        // into the next.
        write_file(out, packages);
        TrailerRun run = append(c.info, out);
        EXPECT_EQ(run.status, c.status) << c.info;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(read_file(out), packages) << c.info;
    }
}

// On Linux /dev/full opens for writing, but a write to it fails with ENOSPC. The information file
// loads without error, so the failure comes from the output, and the message names the path given
// to adopt_output_descriptor.
TEST(RegisterTrailer, FullDeviceIsAWriteFailure) {
    TempDir dir;
    const std::string info = dir.path("network_info.txt");
    write_text(info, kNetworkInfo);
    TrailerRun run = append(info, "/dev/full");
    EXPECT_EQ(run.status, RunStatus::InternalError);
    EXPECT_EQ(run.err, kLoaderNotice + std::string("Can't write file /dev/full\n"));
}

}  // namespace
