/*
 * Writes the contents of an already parsed file into a directory and works out two shell command
 * lines that rebuild it. extract_tsb refuses an incomplete or damaged package set before it
 * touches the disk, then lets extract_packages read each package into a buffer, append it to the
 * package file and split it into images. The sections gathered on the way become the parameter
 * file, so that file has to come after the packages. A failure there or in the packages returns -1
 * and leaves the files already written in place, while a trailer member that cannot be copied only
 * adds a warning.
 */
#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "package_walker.h"
#include "parameter_text.h"
#include "register_trailer_format.h"
#include "shell_quote.h"
#include "text_escape.h"
#include "text_format.h"
#include "trailer_members.h"

namespace {

constexpr char kPackageFileName[] = "packages.lvq";
constexpr char kWeightsFileName[] = "weights.bin";
constexpr char kParameterFileName[] = "params.txt";
constexpr char kRebuiltPrefix[] = "rebuilt";
constexpr char kRebuiltFromPackagesName[] = "rebuilt_from_lvq.tsb";

// An output file in the extraction directory, closed on every path.
struct OutputFile {
    std::string path;
    // -1 means that no file is open: not opened yet, or already closed by finish_output.
    int fd = -1;
    uint64_t written = 0;
    OutputFile() = default;
    // A copy would own the same descriptor, and both destructors would close it.
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Covers the early returns, where an error is already being reported; the result of this close
    // is therefore ignored.
    ~OutputFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// Both "out" and "out/" give "out/weights.bin"; an empty directory gives the bare name.
std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

// A file left by an earlier extraction is truncated and written anew. O_NOFOLLOW applies to the
// last path component only, so the directory itself may still be reached through a link.
int open_output(const std::string& dir, const std::string& name, OutputFile& file,
                std::string& error) {
    file.path = join_path(dir, name);
    // No following of a planted link: the names are fixed, the directory may
    // be shared.
    file.fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file.fd < 0) {
        error = "cannot create " + file.path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

// write may take less than it is given, so the loop goes on from what was accepted: if 60 of 100
// bytes are taken, the next call starts at data + 60 with 40 left.
int write_all(OutputFile& file, const uint8_t* data, size_t length, std::string& error) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(file.fd, data + done, length - done);
        // Interrupted before any byte was written: the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, otherwise the loop could spin without progress.
        if (n <= 0) {
            error = "cannot write " + file.path + ": " + std::strerror(errno);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    file.written += length;
    return 0;
}

// Closing can still report a failed write, so a file is listed in the report only after close has
// succeeded.
int finish_output(OutputFile& file, ExtractReport& report) {
    const int fd = file.fd;
    // Given up before the close, so that the destructor does not close the number a second time,
    // even when close fails.
    file.fd = -1;
    if (close(fd) != 0) {
        report.error = "cannot write " + file.path + ": " + std::strerror(errno);
        return -1;
    }
    report.written.push_back(format_text("%s (%llu bytes)", file.path.c_str(),
                                         static_cast<unsigned long long>(file.written)));
    return 0;
}

// Creates one level only; a missing parent is an error. A directory that exists already is
// accepted, as is a link to one, because stat follows links.
int make_directory(const std::string& dir, std::string& error) {
    if (mkdir(dir.c_str(), 0777) == 0) {
        return 0;
    }
    struct stat status {};
    if (errno == EEXIST && stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        return 0;
    }
    error = "cannot create the directory " + dir + ": " + std::strerror(errno);
    return -1;
}

// One section of the parameter file.
struct ImageSection {
    uint32_t target_id = 0;
    std::string file_name;
    uint32_t target_addr = 0;
    VersionText version;
};

// The id is printed without padding and the address with eight digits: target 10 at 0x1000 gives
// "0xA" and "0x00001000". An empty version leaves its line out.
std::string parameter_file_text(const std::vector<ImageSection>& sections) {
    std::string text = "# Written by tsbinfo --extract: rebuilds the package set.\n";
    for (const ImageSection& section : sections) {
        text += "\n[IMAGE_FILE]\n";
        text += format_text("target_id: 0x%X\n", section.target_id);
        text += "file_name: " + section.file_name + "\n";
        text += format_text("target_addr: 0x%08X\n", section.target_addr);
        if (!section.version.text.empty()) {
            text += "version_str: " + section.version.text + "\n";
        }
    }
    return text;
}

// A file name for a firmware image, unique within the extraction.
std::string image_file_name(uint32_t target_id, std::set<std::string>& used) {
    // Repeated targets are numbered from 2: three images of target 7 become target_7.bin,
    // target_7_2.bin and target_7_3.bin.
    std::string name = format_text("target_%u.bin", target_id);
    for (int copy = 2; used.count(name) != 0; ++copy) {
        name = format_text("target_%u_%d.bin", target_id, copy);
    }
    used.insert(name);
    return name;
}

// Expects packages whose layout the caller has checked, because image positions index the buffer
// here without a further bounds check.
int extract_packages(const ByteSource& source, const TsbModel& model, const std::string& dir,
                     std::vector<ImageSection>& sections, ExtractReport& report) {
    OutputFile packages;
    if (open_output(dir, kPackageFileName, packages, report.error) != 0) {
        return -1;
    }
    // Kept outside the loop because the chunks of the weights may be spread over several packages.
    OutputFile weights;
    std::set<std::string> used_names;
    std::vector<uint8_t> buffer;
    for (const PackageRecord& package : model.packages) {
        if (read_plain_package(source, package.offset, package.length, buffer) != 0) {
            report.error = format_text("cannot read the package at offset %llu",
                                       static_cast<unsigned long long>(package.offset));
            return -1;
        }
        if (write_all(packages, buffer.data(), buffer.size(), report.error) != 0) {
            return -1;
        }
        for (const ImageRecord& image : package.images) {
            // The position is that of the image's header within its package; the data follows the
            // header. The pointer holds only until the buffer is refilled for the next package.
            const uint8_t* data = buffer.data() + image.position + kImageHeaderSize;
            if (image.chunk_index >= 0) {
                // Chunk 0 opens the file and supplies the single section for all the weights.
                // Later chunks are appended in the order met, so chunk 0 has to come first:
                // without it there is no open descriptor and the write fails.
                if (image.chunk_index == 0) {
                    if (open_output(dir, kWeightsFileName, weights, report.error) != 0) {
                        return -1;
                    }
                    sections.push_back({kWeightsTargetId, kWeightsFileName,
                                        image.fields.target_addr,
                                        version_str_value(image.fields.version_str)});
                }
                if (write_all(weights, data, image.data_length(), report.error) != 0) {
                    return -1;
                }
                continue;
            }
            OutputFile firmware;
            const std::string name = image_file_name(image.fields.target_id, used_names);
            if (open_output(dir, name, firmware, report.error) != 0 ||
                write_all(firmware, data, image.data_length(), report.error) != 0 ||
                finish_output(firmware, report) != 0) {
                return -1;
            }
            sections.push_back({image.fields.target_id, name, image.fields.target_addr,
                                version_str_value(image.fields.version_str)});
        }
    }
    // Without any chunk the weights file was never opened, and there is nothing to finish.
    if (weights.fd >= 0 && finish_output(weights, report) != 0) {
        return -1;
    }
    return finish_output(packages, report);
}

// Copies a trailer member into the directory; a member that cannot be had is
// a warning, not a failure.
bool extract_member(const ByteSource& source, const TsbModel& model, const std::string& dir,
                    const char* name, ExtractReport& report) {
    // Problems found here and in the copy go to the warnings, so report.error stays free for what
    // stops the extraction.
    if (!model.trailer.present || !model.trailer.archive_ok) {
        report.warnings.push_back(std::string("the trailer cannot be read: ") + name +
                                  " is not extracted");
        return false;
    }
    OutputFile file;
    std::string error;
    if (open_output(dir, name, file, error) != 0) {
        report.warnings.push_back(error);
        return false;
    }
    // The copy writes straight to the descriptor and bypasses write_all, so the byte count is
    // taken from the file's size afterwards.
    if (copy_trailer_member(source, model.trailer, name, file.fd, error) != 0) {
        report.warnings.push_back(std::string(name) + " is not extracted: " + error);
        // Closed by hand so that the partial file can be removed and is not mistaken for a whole
        // member.
        close(file.fd);
        file.fd = -1;
        unlink(file.path.c_str());
        return false;
    }
    struct stat status {};
    if (fstat(file.fd, &status) == 0) {
        file.written = static_cast<uint64_t>(status.st_size);
    }
    return finish_output(file, report) == 0;
}

}  // namespace

int extract_tsb(const ByteSource& source, const TsbModel& model, const std::string& dir,
                bool set_sound, ExtractReport& report) {
    // The check for an empty set also guards the use of packages[0] further down.
    if (!model.packages_complete || model.packages.empty()) {
        report.error = "the packages cannot be read completely, so nothing is extracted";
        return -1;
    }
    // All packages are checked before the first write, so damage in the last one does not leave
    // half an extraction behind.
    for (const PackageRecord& package : model.packages) {
        if (!package.layout_sound) {
            report.error = format_text(
                "the image blocks of the package at offset %llu are damaged, so "
                "nothing is extracted",
                static_cast<unsigned long long>(package.offset));
            return -1;
        }
    }
    if (make_directory(dir, report.error) != 0) {
        return -1;
    }
    std::vector<ImageSection> sections;
    if (extract_packages(source, model, dir, sections, report) != 0) {
        return -1;
    }
    // The result is ignored because neither rebuild command names this member; the next one
    // decides whether the commands can run.
    extract_member(source, model, dir, kRegistersMemberName, report);
    const bool have_network_info =
        extract_member(source, model, dir, kNetworkInfoMemberName, report);

    // An inexact version is still written to the parameter file; the warning shows the text that
    // was used.
    for (const ImageSection& section : sections) {
        if (!section.version.exact) {
            report.warnings.push_back(
                format_text("target %u: its version string cannot be written into the parameter "
                            "file so that it reads back the same: ",
                            section.target_id) +
                section.version.reason + "; params.txt gives \"" +
                escape_text(section.version.text) + "\"");
        }
    }
    OutputFile parameters;
    const std::string text = parameter_file_text(sections);
    if (open_output(dir, kParameterFileName, parameters, report.error) != 0 ||
        write_all(parameters, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                  report.error) != 0 ||
        finish_output(parameters, report) != 0) {
        return -1;
    }

    std::vector<std::string> vendrak = {"Vendrak", "-r", kNetworkInfoMemberName};
    // The first package's version stands for the whole set, as the command takes just one.
    const VersionText packet_version =
        packet_version_word(model.packages[0].info_fields.packet_version);
    if (!packet_version.exact) {
        report.warnings.push_back(
            "the packet version cannot be given on the command line so "
            "that it reads back the same: " +
            packet_version.reason + "; the command gives \"" + escape_text(packet_version.text) +
            "\"");
    }
    if (!packet_version.text.empty()) {
        vendrak.insert(vendrak.end(), {"-v", packet_version.text});
    }
    vendrak.insert(vendrak.end(), {"-o", kRebuiltPrefix, kParameterFileName});
    // A directory name that begins with "-" would be read by cd as an option.
    const std::string cd = "cd " + shell_quote(dir[0] == '-' ? "./" + dir : dir) + " && ";
    // The file names in both commands are relative, so each starts with cd, and "&&" keeps the
    // tool from running elsewhere if that fails. A directory "-out" is passed as "./-out".
    report.vendrak_command = cd + shell_command(vendrak);
    report.ostrel_command = cd + shell_command({"Ostrel", "-r", kNetworkInfoMemberName, "-o",
                                                kRebuiltFromPackagesName, kPackageFileName});
    // Both command lines are filled in either way; this flag tells the caller whether the member
    // they name was extracted.
    report.commands_ready = have_network_info;
    if (!have_network_info) {
        report.warnings.push_back("without network_info.txt the file cannot be rebuilt");
    }
    if (!set_sound) {
        report.warnings.push_back(
            "the file breaks rules that the packager keeps (see --check): "
            "Vendrak may not rebuild it byte for byte; Ostrel with "
            "packages.lvq keeps the packages as they are");
    }
    return 0;
}
