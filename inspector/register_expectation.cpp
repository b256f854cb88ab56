#include "register_expectation.h"

#include <unistd.h>

#include "sensor_param_manager.h"
#include "stderr_capture.h"
#include "temp_file.h"
#include "trailer_archive.h"

namespace {

struct TempFileRemover {
    std::string path;
    int fd = -1;
    ~TempFileRemover() {
        if (fd >= 0) {
            close(fd);
        }
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
};

}  // namespace

int expect_registers(const ByteSource& source, const TsbModel& model,
                     RegisterExpectation& expectation) {
    TempFileRemover temp;
    temp.fd = create_temp_file(temp.path);
    if (temp.fd < 0) {
        expectation.copy_error = "cannot create a temporary file";
        return -1;
    }
    if (copy_trailer_member(source, model.trailer.offset, "network_info.txt", temp.fd,
                            expectation.copy_error) != 0) {
        return -1;
    }
    close(temp.fd);
    temp.fd = -1;
    expectation.member_copied = true;

    NetworkTable table;
    preset_network_table(table);
    set_dnn_nw_info_table(table);
    StderrCapture capture;
    const bool capturing = begin_stderr_capture(capture) == 0;
    const int loaded = load_dnn_nw_info(temp.path.c_str(), SC_OPTION_BINNING_OPT_NONE);
    uint32_t length = 0;
    std::vector<uint8_t> buffer(kRegisterBufferSize);
    if (loaded == 0) {
        const sc_dnn_nw_info_t* network = get_dnn_nw_info();
        const uint8_t count = get_num_of_networks();
        length = i2c_from_network_info(nullptr, buffer.data(), kRegisterBufferSize, network, count,
                                       SC_OPTION_BINNING_OPT_NONE);
        expectation.network_count = count;
        expectation.input_format = network != nullptr ? network->inputTensorFormat : 0;
    }
    if (capturing) {
        expectation.loader_output = end_stderr_capture(capture);
    }
    // The loader leaves its output tensor arrays to the caller; this process
    // may load many files, so give them back now.
    release_output_tensor_arrays(table, kNetworkTableSize);
    set_dnn_nw_info_table(nullptr);
    if (loaded != 0) {
        return -1;
    }
    expectation.loaded = true;
    expectation.records.assign(buffer.begin(), buffer.begin() + length);
    return 0;
}
