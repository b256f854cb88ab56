#include "extract.h"

#include <algorithm>
#include <optional>
#include <set>

#include "network_info_text.h"
#include "package_walker.h"
#include "parameter_text.h"
#include "rebuild_commands.h"
#include "register_trailer_format.h"
#include "shell_quote.h"
#include "text_escape.h"
#include "text_format.h"
#include "trailer_members.h"

namespace {

using ull = unsigned long long;

constexpr char kWeightsFileName[] = "weights.bin";
constexpr size_t kMemberCopyPiece = 65536;

// One section of the parameter file.
struct ImageSection {
    uint32_t target_id = 0;
    std::string file_name;
    uint32_t target_addr = 0;
    VersionText version;
};

// What the extraction takes from the model, decided before anything is
// written.
struct ExtractPlan {
    // The packages images are taken from: those the reader read, and the
    // intact blocks at the start of one it could not read whole.
    std::vector<const PackageRecord*> read;
    // Per package, per image: the file it goes to ("" when left out).
    std::vector<std::vector<std::string>> image_files;
    bool weights = false;
    bool packages = false;
    std::vector<const CpioMember*> members;
    bool parameters = false;
    std::vector<std::string> names;  // every file, in the order written
};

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
    std::string name = format_text("target_0x%02X.bin", target_id);
    for (int copy = 2; used.count(name) != 0; ++copy) {
        name = format_text("target_0x%02X_%d.bin", target_id, copy);
    }
    used.insert(name);
    return name;
}

// The first member of that name in the trailer, when it is extracted;
// otherwise a warning says why not.
const CpioMember* find_member(const TsbModel& model, const char* name, ExtractReport& report) {
    const CpioMember* member = nullptr;
    switch (member_extraction(model.trailer, name, member)) {
        case MemberExtraction::Extracted:
            return member;
        case MemberExtraction::NoTrailer:
            report.warnings.push_back(std::string("the file has no trailer: ") + name +
                                      " is not extracted");
            break;
        case MemberExtraction::TrailerUnreadable:
            report.warnings.push_back(std::string("the trailer cannot be read: ") + name +
                                      " is not extracted");
            break;
        case MemberExtraction::Missing:
            report.warnings.push_back(std::string(name) +
                                      " is not in the trailer, so it is not extracted");
            break;
        case MemberExtraction::TooLarge:
            report.warnings.push_back(format_text(
                "%s is not extracted: it declares %u bytes, more than the %zu a trailer member "
                "may hold",
                name, member->fields[kNewcFilesize], kNetworkInfoMaxSize));
            break;
    }
    return nullptr;
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

// The targets of the images found, for a message.
std::string targets_held(const ExtractPlan& plan) {
    std::set<uint32_t> targets;
    for (const PackageRecord* package : plan.read) {
        for (const ImageRecord& image : package->images) {
            targets.insert(image.fields.target_id);
        }
    }
    std::vector<std::string> names;
    for (const uint32_t target : targets) {
        names.push_back(format_text("0x%02X", target));
    }
    return names.empty() ? "none" : join(names);
}

// With only_target: whether the file holds that image and it can be
// recovered; an input fault when not.
InspectOutcome check_target(const ExtractPlan& plan, uint32_t target, bool weights_whole) {
    bool found = false;
    bool intact = false;
    for (const PackageRecord* package : plan.read) {
        for (const ImageRecord& image : package->images) {
            if (image.fields.target_id == target) {
                found = true;
                intact = intact || (image.chunk_index >= 0 ? weights_whole : image_intact(image));
            }
        }
    }
    if (!found) {
        return content_fault(
            format_text("no image of target 0x%02X in the file (its targets: %s); nothing is "
                        "written",
                        target, targets_held(plan).c_str()));
    }
    if (!intact) {
        return content_fault(format_text(
            "the image of target 0x%02X is damaged and cannot be recovered; nothing is written",
            target));
    }
    return outcome_ok();
}

InspectOutcome plan_extraction(const TsbModel& model, const std::optional<uint32_t>& only_target,
                               ExtractPlan& plan, ExtractReport& report) {
    const bool all = !only_target.has_value();
    // The weights only come whole.
    bool any_chunk = false;
    bool chunks_intact = model.packages_complete;
    for (const PackageRecord* package : plan.read) {
        for (const ImageRecord& image : package->images) {
            if (image.chunk_index >= 0) {
                any_chunk = true;
                chunks_intact = chunks_intact && image_intact(image);
            }
        }
    }
    const bool weights_whole = any_chunk && chunks_intact;
    InspectOutcome fault;
    if (!all && failed(check_target(plan, *only_target, weights_whole), fault)) {
        return fault;
    }
    plan.weights = weights_whole && (all || *only_target == kWeightsTargetId);
    // The plain package set stands for the packages as they are, damaged or
    // not, but only when every one of them was read.
    plan.packages = all && model.packages_complete;
    if (plan.packages) {
        plan.names.push_back(kPackageFileName);
    }

    // Why the input is damaged, and what it keeps from being extracted.
    std::string damage;
    std::vector<std::string> lost;
    if (any_chunk && !weights_whole) {
        lost.push_back(format_text("the weights (target 0x%02X)", kWeightsTargetId));
    }
    std::set<std::string> used_names;
    for (size_t p = 0; p < plan.read.size(); ++p) {
        const PackageRecord& package = *plan.read[p];
        std::vector<std::string> files;
        for (const ImageRecord& image : package.images) {
            std::string name;
            if (image.chunk_index >= 0) {
                name = plan.weights ? kWeightsFileName : "";
                if (plan.weights && image.chunk_index == 0) {
                    plan.names.push_back(name);
                }
            } else if (!all && image.fields.target_id != *only_target) {
                // not asked for
            } else if (image_intact(image)) {
                name = image_file_name(image.fields.target_id, used_names);
                plan.names.push_back(name);
            } else {
                lost.push_back(format_text("target 0x%02X (the image block at offset %llu)",
                                           image.fields.target_id,
                                           static_cast<ull>(package.offset + image.position)));
            }
            files.push_back(name);
        }
        plan.image_files.push_back(files);
        if (!package.layout_sound && damage.empty() && p < model.packages.size()) {
            damage = format_text("the image blocks of package %zu (at offset %llu) are damaged",
                                 p + 1, static_cast<ull>(package.offset));
        }
    }
    // A first package cut off before all the blocks its PackageInfo counts.
    const PackageRecord& first = *plan.read.front();
    if (plan.read.size() > model.packages.size() && model.packages.empty() &&
        first.images.size() < first.info_fields.image_count) {
        lost.push_back(format_text("%zu of the %u images that its image_count names",
                                   first.info_fields.image_count - first.images.size(),
                                   first.info_fields.image_count));
    }
    if (!model.packages_complete) {
        if (damage.empty()) {
            damage = format_text(plan.read.size() > model.packages.size()
                                     ? "package %zu cannot be read whole"
                                     : "package %zu cannot be read",
                                 model.packages.size() + 1);
        }
        lost.push_back(kPackageFileName);
    }
    if (!all) {
        // Only that image: the rest of the file is not asked for.
        return outcome_ok();
    }
    // A plain package file has no trailer to take members from, and a file
    // whose packages cannot be read whole leads to none.
    for (const char* name : kTrailerMemberNames) {
        if (!model.plain && !model.packages_complete) {
            lost.push_back(name);
            continue;
        }
        const CpioMember* member = model.plain ? nullptr : find_member(model, name, report);
        if (member != nullptr) {
            plan.members.push_back(member);
            plan.names.push_back(name);
        }
    }
    // The parameter file describes the set, which a damaged file does not
    // give whole.
    plan.parameters = damage.empty();
    if (plan.parameters) {
        plan.names.push_back(kParameterFileName);
    } else {
        lost.push_back(kParameterFileName);
        report.damage = damage + "; not recovered: " + join(lost);
    }
    return outcome_ok();
}

// The parameter file's sections: the images the plan writes, in the order
// it writes them (the weights where their first chunk lies).
std::vector<ImageSection> image_sections(const ExtractPlan& plan) {
    std::vector<ImageSection> sections;
    for (size_t p = 0; p < plan.read.size(); ++p) {
        const PackageRecord& package = *plan.read[p];
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            const std::string& name = plan.image_files[p][i];
            if (name.empty() || (image.chunk_index > 0)) {
                continue;
            }
            const uint32_t target = image.chunk_index == 0 ? kWeightsTargetId : image.fields.target_id;
            sections.push_back({target, name, image.fields.target_addr,
                                version_str_value(image.fields.version_str)});
        }
    }
    return sections;
}

InspectOutcome write_packages(const ByteSource& source, const TsbModel& model,
                              const ExtractPlan& plan, OutputDirectory& dir) {
    InspectOutcome fault;
    int packages = -1;  // index of the staged file, when there is one
    if (plan.packages && failed(stage_file(dir, kPackageFileName, packages), fault)) {
        return fault;
    }
    int weights = -1;
    std::vector<uint8_t> buffer;
    for (size_t p = 0; p < plan.read.size(); ++p) {
        const PackageRecord& package = *plan.read[p];
        if (!read_plain_package(source, package, buffer).ok()) {
            return machine_fault(format_text("cannot read the package at offset %llu",
                                             static_cast<ull>(package.offset)));
        }
        if (packages >= 0 && p < model.packages.size() &&
            failed(write_staged(dir, packages, buffer.data(), buffer.size()), fault)) {
            return fault;
        }
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            const std::string& name = plan.image_files[p][i];
            if (name.empty()) {
                continue;
            }
            const uint8_t* data = buffer.data() + image.position + kImageHeaderSize;
            if (image.chunk_index >= 0) {
                if (image.chunk_index == 0 &&
                    failed(stage_file(dir, kWeightsFileName, weights), fault)) {
                    return fault;
                }
                if (failed(write_staged(dir, weights, data, image.data_length()), fault)) {
                    return fault;
                }
                continue;
            }
            int firmware = -1;
            if (failed(stage_file(dir, name, firmware), fault) ||
                failed(write_staged(dir, firmware, data, image.data_length()), fault) ||
                failed(finish_staged(dir, firmware), fault)) {
                return fault;
            }
        }
    }
    if (weights >= 0 && failed(finish_staged(dir, weights), fault)) {
        return fault;
    }
    if (packages >= 0 && failed(finish_staged(dir, packages), fault)) {
        return fault;
    }
    return outcome_ok();
}

// Copies a trailer member's data, as the archive headers place it, into the
// directory.
InspectOutcome write_member(const ByteSource& source, const CpioMember& member,
                            OutputDirectory& dir) {
    InspectOutcome fault;
    int file = -1;
    if (failed(stage_file(dir, member.name, file), fault)) {
        return fault;
    }
    std::vector<uint8_t> piece(kMemberCopyPiece);
    const uint64_t size = member.fields[kNewcFilesize];
    for (uint64_t done = 0; done < size;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - done));
        if (source_read(source, member.data_offset + done, piece.data(), length) != 0) {
            return machine_fault("cannot read the trailer member " + member.name);
        }
        if (failed(write_staged(dir, file, piece.data(), length), fault)) {
            return fault;
        }
        done += length;
    }
    return finish_staged(dir, file);
}

InspectOutcome write_text_file(OutputDirectory& dir, const char* name, const std::string& text) {
    InspectOutcome fault;
    int file = -1;
    if (failed(stage_file(dir, name, file), fault) ||
        failed(write_staged(dir, file, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
               fault)) {
        return fault;
    }
    return finish_staged(dir, file);
}

// The first reason why Vendrak, run on the extracted files, would not rebuild
// the packages byte for byte, as far as the values it is given can tell.
std::string version_problem(const std::vector<ImageSection>& sections,
                            const VersionText& packet_version) {
    for (const ImageSection& section : sections) {
        if (!section.version.exact) {
            return format_text(
                       "the version string of target 0x%02X cannot be written into the "
                       "parameter file so that it reads back the same: ",
                       section.target_id) +
                   section.version.reason;
        }
    }
    if (!packet_version.exact) {
        return "the packet version cannot be given on the command line so that it reads back "
               "the same: " +
               packet_version.reason;
    }
    if (!shell_word_fits(packet_version.text)) {
        return "the packet version ends with a line break, which a command line printed on one "
               "line cannot carry";
    }
    return "";
}

void add_version_warnings(const std::vector<ImageSection>& sections,
                          const VersionText& packet_version, ExtractReport& report) {
    for (const ImageSection& section : sections) {
        if (!section.version.exact) {
            report.warnings.push_back(
                format_text("target 0x%02X: its version string cannot be written into the "
                            "parameter file so that it reads back the same: ",
                            section.target_id) +
                section.version.reason + "; params.txt gives \"" +
                escape_text(section.version.text) + "\"");
        }
    }
    if (!packet_version.exact) {
        report.warnings.push_back(
            "the packet version cannot be given on the command line so "
            "that it reads back the same: " +
            packet_version.reason + "; the command would give \"" +
            escape_text(packet_version.text) + "\"");
    }
}

// The rebuild commands of what plan extracts into dir (with the parameter
// file of sections), and the warnings of values they cannot carry exactly.
void work_out_commands(const TsbModel& model, const ExtractPlan& plan,
                       const std::vector<ImageSection>& sections,
                       const std::string& layout_problem, const std::string& dir,
                       ExtractReport& report) {
    const VersionText packet_version =
        packet_version_word(model.packages[0].info_fields.packet_version);
    add_version_warnings(sections, packet_version, report);
    report.vendrak_problem =
        layout_problem.empty() ? version_problem(sections, packet_version) : layout_problem;
    // Without a network_info.txt of its own the file is rebuilt with the one
    // the user names: the commands become templates that refuse to run
    // until NETWORK_INFO is set.
    const bool have_network_info = std::any_of(
        plan.members.begin(), plan.members.end(),
        [](const CpioMember* member) { return member->name == kNetworkInfoMemberName; });
    report.network_info_needed = !have_network_info;
    const RebuildCommands commands = rebuild_commands(
        dir, have_network_info, report.vendrak_problem.empty(), packet_version.text);
    report.vendrak_command = commands.vendrak;
    report.ostrel_command = commands.ostrel;
    report.commands_ready = true;
}

}  // namespace

void preview_rebuild_commands(const TsbModel& model, const std::string& layout_problem,
                              const std::string& dir, ExtractReport& report) {
    ExtractPlan plan;
    for (const PackageRecord& package : model.packages) {
        plan.read.push_back(&package);
    }
    // A file whose packages cannot all be read gives no parameter file, nor
    // commands.
    if (plan.read.empty() || !model.packages_complete ||
        !plan_extraction(model, std::nullopt, plan, report).ok() || !plan.parameters) {
        if (report.damage.empty()) {
            report.damage = "no package can be read whole";
        }
        return;
    }
    work_out_commands(model, plan, image_sections(plan), layout_problem, dir, report);
}

InspectOutcome extract_tsb(const ByteSource& source, const TsbModel& model, bool set_sound,
                           const std::string& layout_problem, OutputDirectory& dir,
                           ExtractReport& report, std::optional<uint32_t> only_target) {
    ExtractPlan plan;
    for (const PackageRecord& package : model.packages) {
        plan.read.push_back(&package);
    }
    // Of a package that cannot be read whole, the blocks before the damage.
    PackageRecord salvaged;
    if (!model.packages_complete) {
        salvaged = salvage_package(source, model.packages_end, model.packages.size(), !model.plain);
        if (!salvaged.images.empty()) {
            plan.read.push_back(&salvaged);
        }
    }
    if (plan.read.empty()) {
        return content_fault("no package can be read, so nothing is extracted");
    }
    InspectOutcome fault;
    if (failed(plan_extraction(model, only_target, plan, report), fault)) {
        return fault;
    }
    // From here on a fault means that the files cannot be written (or read
    // back from the input while they are written): nothing is extracted.
    if (failed(open_output_directory(dir), fault) ||
        failed(check_output_names(dir, plan.names), fault) ||
        failed(write_packages(source, model, plan, dir), fault)) {
        return as_output_fault(fault);
    }
    for (const CpioMember* member : plan.members) {
        if (failed(write_member(source, *member, dir), fault)) {
            return as_output_fault(fault);
        }
    }
    if (!plan.parameters) {
        return outcome_ok();
    }
    const std::vector<ImageSection> sections = image_sections(plan);
    if (failed(write_text_file(dir, kParameterFileName, parameter_file_text(sections)), fault)) {
        return as_output_fault(fault);
    }
    work_out_commands(model, plan, sections, layout_problem, dir.path, report);
    if (!set_sound) {
        report.warnings.push_back(
            "the file breaks rules that the packager keeps (see --check): "
            "Vendrak may not rebuild it byte for byte; Ostrel with "
            "packages.lvq keeps the packages as they are");
    }
    return outcome_ok();
}

InspectOutcome extract_tsb_into(const ByteSource& source, const TsbModel& model, bool set_sound,
                                const std::string& layout_problem, const std::string& path,
                                ExtractReport& report) {
    OutputDirectory dir;
    dir.path = path;
    dir.force = true;
    const InspectOutcome extracted =
        extract_tsb(source, model, set_sound, layout_problem, dir, report);
    return extracted.ok() ? as_output_fault(commit_staged_files(dir)) : extracted;
}
