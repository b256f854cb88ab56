#include "tsb_sets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

std::string network_info_text(const std::string& format) {
    return "networkID=000123\n"
           "apParamSize=256\n"
           "networkNum=1\n"
           "networkOrdinal=0\n"
           "inputTensorWidth=224\n"
           "inputTensorHeight=224\n"
           "inputTensorFormat=" +
           format +
           "\n"
           "inputTensorNorm_K00=0x100\n"
           "inputTensorNorm_K02=0x000\n"
           "inputTensorNorm_K03=0x1F80\n"
           "inputTensorNorm_K11=0x100\n"
           "inputTensorNorm_K13=0x1F80\n"
           "inputTensorNorm_K20=0x000\n"
           "inputTensorNorm_K22=0x100\n"
           "inputTensorNorm_K23=0x1F80\n"
           "yClip=0x00FF0000\n"
           "cbClip=0x007F0F80\n"
           "crClip=0x007F0F80\n"
           "inputNorm_CH0=0x80\n"
           "inputNormShift_CH0=1\n"
           "inputNormClip_CH0=0x00FF0000\n"
           "inputNorm_CH1=0x80\n"
           "inputNormShift_CH1=1\n"
           "inputNormClip_CH1=0x00FF0010\n"
           "inputNorm_CH2=0x80\n"
           "inputNormShift_CH2=1\n"
           "inputNormClip_CH2=0x00FF0000\n"
           "inputNorm_CH3=0x40\n"
           "inputNormShift_CH3=1\n"
           "inputNormClip_CH3=0x00F00000\n"
           "inputTensorNorm_YGain=24\n"
           "inputTensorNorm_YAdd=16\n"
           "outputTensorNum=2\n"
           "outputTensorDimSize0=1000\n"
           "outputTensorDimSize1=4\n"
           "outputTensorPadding0=8\n"
           "outputTensorPadding1=0\n"
           "outputTensorBytesPerElement0=2\n"
           "outputTensorBytesPerElement1=4\n";
}

std::string build_set(const TempDir& dir, const SetRecipe& recipe) {
    std::string params;
    for (size_t i = 0; i < recipe.images.size(); ++i) {
        const ImageRecipe& image = recipe.images[i];
        const std::string name = "image" + std::to_string(i) + ".bin";
        write_file(dir.path(name), image.data);
        char section[256];
        std::snprintf(section, sizeof section,
                      "[IMAGE_FILE]\ntarget_id: %X\nfile_name: %s\ntarget_addr: %X\n",
                      image.target_id, name.c_str(), image.target_addr);
        params += section;
        if (!image.version.empty()) {
            params += "version_str: " + image.version + "\n";
        }
        params += "\n";
    }
    write_text(dir.path("params.txt"), params);
    write_text(dir.path("network_info.txt"), network_info_text(recipe.format));
    std::vector<std::string> args = {"Vendrak", "-r", "network_info.txt"};
    if (!recipe.packet_version.empty()) {
        args.insert(args.end(), {"-v", recipe.packet_version});
    }
    args.insert(args.end(), {"-o", "set", "params.txt"});
    const ProcessResult result = run_process(VENDRAK_BIN, args, dir.root);
    EXPECT_EQ(result.exit_status, 0) << recipe.name << ": " << result.out << result.err;
    if (result.exit_status != 0) {
        return "";
    }
    return dir.path("set.tsb");
}

ProcessResult run_tsbinfo(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> words = {"tsbinfo"};
    words.insert(words.end(), args.begin(), args.end());
    return run_process(TSBINFO_BIN, words, cwd);
}

ProcessResult run_shell(const std::string& command, const std::string& cwd) {
    const std::string bin_dir =
        std::string(VENDRAK_BIN).substr(0, std::string(VENDRAK_BIN).rfind('/'));
    const char* path = getenv("PATH");
    return run_process_env("/bin/sh", {"sh", "-c", command}, cwd,
                           {"PATH=" + bin_dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
}

uint64_t trailer_offset_of(const Bytes& tsb) {
    uint64_t offset = 0;
    while (offset + 8 <= tsb.size() && tsb[offset] == '9' && tsb[offset + 1] == '4' &&
           tsb[offset + 2] == '6' && tsb[offset + 3] == '4') {
        // download_size is the second word, stored byte-reversed.
        const uint64_t download_size = (uint64_t{tsb[offset + 4]} << 24) |
                                       (uint64_t{tsb[offset + 5]} << 16) |
                                       (uint64_t{tsb[offset + 6]} << 8) | tsb[offset + 7];
        offset += download_size + 64;
    }
    return offset;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string line_after(const std::string& text, const std::string& heading) {
    const std::vector<std::string> lines = lines_of(text);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == heading) {
            const std::string& next = lines[i + 1];
            return next.substr(next.find_first_not_of(' '));
        }
    }
    return "";
}

bool reports_offset(const std::string& text, uint64_t offset, const std::string& fragment) {
    const std::string prefix = "offset " + std::to_string(offset) + " (";
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(prefix, 0) == 0 && line.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}
