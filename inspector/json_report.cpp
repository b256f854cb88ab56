/*
 * Turns a parsed package file and the result of its check into one JSON document, and that
 * document into text. The packages and their images come first, then the trailer with its members
 * and registers, then the check's result. Keys whose part of the file may be absent are first set
 * to null or an empty array and replaced once the part is found, so the top-level keys are the
 * same for every file. The path, the member names and the version fields pass through the escape
 * functions on their way in.
 */
#include "json_report.h"

#include "cpio_walker.h"
#include "register_view.h"
#include "report_figures.h"
#include "text_escape.h"

namespace {

using nlohmann::json;

// Starts from json::array() because a default json value is null: without problems the key then
// prints as [] and not as null.
json problems_json(const std::vector<Problem>& problems) {
    json list = json::array();
    for (const Problem& problem : problems) {
        list.push_back({{"offset", problem.offset}, {"message", problem.message}});
    }
    return list;
}

// An image's position counts from the start of its package, so the package's offset is added to
// give a file offset: position 48 in a package at 1000 is reported as 1048.
json image_json(const PackageRecord& package, const ImageRecord& image) {
    json entry = {
        {"offset", package.offset + image.position},
        {"target_id", image.fields.target_id},
        {"target_addr", image.fields.target_addr},
        {"image_size", image.fields.image_size},
        {"data_length", image.data_length()},
        {"pad", image.pad},
        {"version", escape_field(image.fields.version_str, kVersionFieldSize)},
        {"weights_chunk", nullptr},
    };
    // A negative chunk_index marks an image that is no part of the weights; its weights_chunk
    // stays null. The index counts from 0 and the reported number from 1, so index 0 is shown as
    // number 1.
    if (image.chunk_index >= 0) {
        entry["weights_chunk"] = {{"number", image.chunk_index + 1},
                                  {"weights_offset", image.weights_offset}};
    }
    return entry;
}

}  // namespace

json json_report(const std::string& path, const TsbModel& model, const CheckResult& check) {
    // The json type keeps object keys sorted, so the order of the assignments below does not show
    // in the text.
    json document;
    document["file"] = escape_text(path);
    document["file_size"] = model.file_size;
    document["packages_size"] = model.packages_end;
    document["trailer_size"] = trailer_length(model);
    document["bytes_after_trailer"] = bytes_after_trailer(model);

    document["package_info"] = nullptr;
    json packages = json::array();
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        json images = json::array();
        for (const ImageRecord& image : package.images) {
            images.push_back(image_json(package, image));
        }
        packages.push_back({
            {"number", i + 1},
            {"offset", package.offset},
            {"length", package.length},
            {"current_num", package.fields.current_num},
            {"total_num", package.fields.total_num},
            {"hdr_flag", package.fields.hdr_flag},
            {"download_size", package.fields.download_size},
            {"images", images},
        });
        // Should several packages have the info, the last one in file order is reported; with
        // none, the key stays null.
        if (package.has_info) {
            document["package_info"] = {
                {"image_count", package.info_fields.image_count},
                {"packet_version",
                 escape_field(package.info_fields.packet_version, kVersionFieldSize)},
            };
        }
    }
    document["packages"] = packages;

    const TrailerRecord& trailer = model.trailer;
    document["trailer"] = nullptr;
    document["registers"] = json::array();
    document["network"] = nullptr;
    if (trailer.present) {
        json members = json::array();
        for (const CpioMember& member : trailer.members) {
            members.push_back({{"name", escape_text(member.name)},
                               {"offset", member.header_offset},
                               {"size", member.fields[kNewcFilesize]},
                               {"mode", member.fields[kNewcMode]}});
        }
        document["trailer"] = {
            {"offset", trailer.offset}, {"size", trailer_length(model)}, {"members", members}};
        // The register list and the network summary are both built from these views, so they rest
        // on the same values.
        const std::vector<RegisterView> registers = view_registers(trailer.registers);
        for (const RegisterView& view : registers) {
            document["registers"].push_back({{"index", view.index},
                                             {"address", view.addr},
                                             {"width", view.width},
                                             {"value", view.value},
                                             {"group", view.group}});
        }
        const NetworkSummary summary = summarise_network(registers);
        // When the registers yield no known summary, the key keeps its null even though a trailer
        // is present.
        if (summary.known) {
            document["network"] = {{"sequence", summary.sequence},
                                   {"mode", summary.mode},
                                   {"input_units", summary.input_units},
                                   {"output_units", summary.output_units}};
        }
    }
    // The check's findings, whether or not --check was given.
    document["sound"] = check.sound();
    document["problems"] = problems_json(check.problems);
    document["warnings"] = problems_json(check.warnings);
    return document;
}

std::string json_text(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}
