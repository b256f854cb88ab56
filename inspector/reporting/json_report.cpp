/*
 * Builds the JSON report of a file and turns it into text. json_report fills one document from the
 * model, the check result and the digests: first the figures of the whole file, then the packages
 * with their images, the weights, headroom and network description, the trailer with its
 * registers, and last the check's findings. The small helpers before it each build one value or
 * part of the document, and a missing figure becomes null so that its key stays present. Digests
 * are matched to the model by position alone, so digests.images[i][j] must belong to image j of
 * package i.
 */
#include "json_report.h"

#include "cpio_walker.h"
#include "headroom.h"
#include "register_view.h"
#include "report_figures.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

using nlohmann::json;

void put_text(json& object, const std::string& key, const std::string& bytes) {
    object[key] = utf8_text(bytes);
    object[key + "_hex"] = hex_bytes(bytes);
}

namespace {

// A NUL-padded field of the packages (a version): the text is the bytes up
// to the last one that is not NUL, the hexadecimal the whole field.
void put_field(json& object, const std::string& key, const uint8_t* field, size_t size) {
    size_t length = size;
    // Cuts NULs from the end only: the bytes 31 2E 30 00 00 give the text "1.0", while a NUL
    // before a later non-NUL byte stays in the text. A field of nothing but NULs gives an empty
    // text.
    while (length > 0 && field[length - 1] == 0) {
        --length;
    }
    object[key] = utf8_text(field, length);
    object[key + "_hex"] = hex_bytes(field, size);
}

json problems_json(const std::vector<Problem>& problems) {
    // Starts as an array because a default json value is null: a check without findings must give
    // an empty list that a reader can loop over.
    json list = json::array();
    for (const Problem& problem : problems) {
        list.push_back(
            {{"offset", problem.offset}, {"id", problem.id}, {"message", problem.message}});
    }
    return list;
}

// An empty string means that no digest could be given; null keeps a reader from taking it for a
// value to compare.
json digest_json(const std::string& hex) {
    return hex.empty() ? json(nullptr) : json(hex);
}

// The digest at index, or null.
json digest_at(const std::vector<std::string>& digests, size_t index) {
    // A digest list may be shorter than the model's list it goes with, so an index past its end
    // gives null, as an empty digest does.
    return index < digests.size() ? digest_json(digests[index]) : json(nullptr);
}

json weights_json(const TsbModel& model, const TsbDigests& digests) {
    const WeightsFigures weights = weights_figures(model);
    // Without a weights chunk there is no address or version to show, and first must not be
    // dereferenced. Otherwise both come from the first chunk, while the size is the sum over all
    // chunks.
    if (weights.first == nullptr) {
        return nullptr;
    }
    json entry = {{"size", weights.bytes},
                  {"chunks", weights.chunks},
                  {"target_addr", weights.first->fields.target_addr},
                  {"sha256", digest_json(digests.weights)}};
    put_field(entry, "version", weights.first->fields.version_str, kVersionFieldSize);
    return entry;
}

// Any edge other than Refused is reported as "one more package", so a new HeadroomEdge value needs
// its own case here.
const char* edge_json(HeadroomEdge edge) {
    return edge == HeadroomEdge::Refused ? "refused" : "one more package";
}

// Every key is there; the figures that cannot be given are null, and note
// says why.
json headroom_json(const Headroom& headroom) {
    json entry = {{"weights", nullptr},  {"weights_edge", nullptr},  {"weights_to_limit", nullptr},
                  {"firmware", nullptr}, {"firmware_edge", nullptr}, {"note", nullptr}};
    // Filled in two stages, since the weights figures can be known when the firmware figure is
    // not. In that case the three weights keys hold values, the firmware keys stay null and note
    // carries firmware_note. With both known, note stays null.
    if (!headroom.given) {
        entry["note"] = headroom.note;
        return entry;
    }
    entry["weights"] = headroom.weights;
    entry["weights_edge"] = edge_json(headroom.weights_edge);
    entry["weights_to_limit"] = headroom.weights_to_limit;
    if (!headroom.firmware_given) {
        entry["note"] = headroom.firmware_note;
        return entry;
    }
    entry["firmware"] = headroom.firmware;
    entry["firmware_edge"] = edge_json(headroom.firmware_edge);
    return entry;
}

json network_info_json(const NetworkDescription& network) {
    // Null means that no description was loaded, which differs from a loaded one whose "networks"
    // list is empty.
    if (!network.loaded) {
        return nullptr;
    }
    json networks = json::array();
    for (const NetworkView& view : network.networks) {
        json outputs = json::array();
        for (const OutputTensorView& output : view.outputs) {
            outputs.push_back({{"dimension_size", output.dim_size},
                               {"padding", output.padding},
                               {"bytes_per_element", output.bytes_per_element},
                               {"size", output.size}});
        }
        networks.push_back({{"input",
                             {{"width", view.width},
                              {"height", view.height},
                              {"aligned_width", view.aligned_width},
                              {"aligned_height", view.aligned_height},
                              {"format", view.format_name},
                              {"format_code", view.format},
                              {"size", view.input_size}}},
                            {"dnn_header_size", view.dnn_header_size},
                            {"outputs", outputs}});
    }
    // The double braces matter: the inner pair is one key with its value, so the result is an
    // object. With single braces nlohmann::json would build the two-element array ["networks",
    // [...]].
    json description = {{"networks", networks}};
    // The values as written, or null (and their _hex too) without the key.
    for (const auto& [key, value] :
         {std::pair<const char*, const std::string&>{"networkID", network.network_id},
          {"apParamSize", network.ap_param_size}}) {
        if (value.empty()) {
            description[key] = nullptr;
            description[std::string(key) + "_hex"] = nullptr;
        } else {
            put_text(description, key, value);
        }
    }
    return description;
}

json image_json(const PackageRecord& package, const ImageRecord& image) {
    // image.position counts from the start of its package, so the package's offset is added to get
    // a place in the file: a package at 1048576 with an image at position 64 gives 1049640 minus
    // 1000, that is 1048640. The image's digest is added by json_report, which knows the indexes.
    json entry = {
        {"offset", package.offset + image.position},
        {"target_id", image.fields.target_id},
        {"target_addr", image.fields.target_addr},
        {"image_size", image.fields.image_size},
        {"data_length", image.data_length()},
        {"pad", image.pad},
        {"weights_chunk", nullptr},
    };
    put_field(entry, "version", image.fields.version_str, kVersionFieldSize);
    // A negative chunk_index marks an image that is no weights chunk, and its "weights_chunk"
    // stays null. The index counts from 0 but the report from 1, so chunk_index 0 is shown as
    // number 1.
    if (image.chunk_index >= 0) {
        entry["weights_chunk"] = {{"number", image.chunk_index + 1},
                                  {"weights_offset", image.weights_offset}};
    }
    return entry;
}

}  // namespace

json json_report(const std::string& path, const TsbModel& model, const CheckResult& check,
                 const TsbDigests& digests) {
    // Becomes an object at the first key set. nlohmann::json keeps object keys sorted, so the
    // order of the assignments below does not show in the output.
    json document;
    document["schema"] = kJsonSchema;
    document["tsbinfo_version"] = kTsbinfoVersion;
    put_text(document, "file", path);
    document["file_size"] = model.file_size;
    document["sha256"] = digest_json(digests.file);
    document["packages_size"] = model.packages_end;
    document["trailer_size"] = trailer_length(model);
    document["bytes_after_trailer"] = bytes_after_trailer(model);

    // Stays null unless a package in the loop below carries a PackageInfo.
    document["package_info"] = nullptr;
    json packages = json::array();
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const PackageRecord& package = model.packages[i];
        json images = json::array();
        for (size_t j = 0; j < package.images.size(); ++j) {
            json image = image_json(package, package.images[j]);
            // digests.images holds one list per package, so two bounds count: the package index is
            // tested here and the image index in digest_at.
            image["sha256"] =
                i < digests.images.size() ? digest_at(digests.images[i], j) : json(nullptr);
            images.push_back(image);
        }
        const PackageFill fill = package_fill(package);
        packages.push_back({
            {"number", i + 1},
            {"offset", package.offset},
            {"length", package.length},
            {"current_num", package.fields.current_num},
            {"total_num", package.fields.total_num},
            {"hdr_flag", package.fields.hdr_flag},
            {"download_size", package.fields.download_size},
            {"sha256", digest_at(digests.packages, i)},
            {"fill",
             {{"firmware", fill.firmware},
              {"weights", fill.weights},
              {"records", fill.records},
              {"free", fill.free}}},
            {"images", images},
        });
        if (package.has_info) {
            json info = {{"image_count", package.info_fields.image_count}};
            put_field(info, "packet_version", package.info_fields.packet_version,
                      kVersionFieldSize);
            document["package_info"] = info;
        }
    }
    document["packages"] = packages;
    document["packages_sha256"] = digest_json(digests.package_set);
    document["weights"] = weights_json(model, digests);
    document["headroom"] = headroom_json(headroom_of(model, check));
    // Comes from the check result, not from the model. This is the description with its tensors;
    // the key "network" further down is worked out from the register records instead.
    document["network_info"] = network_info_json(check.registers.network);

    const TrailerRecord& trailer = model.trailer;
    // Values for a file without a trailer, set first so that the three keys exist either way: the
    // registers are then an empty list, the other two null.
    document["trailer"] = nullptr;
    document["registers"] = json::array();
    document["network"] = nullptr;
    if (trailer.present) {
        json members = json::array();
        for (size_t i = 0; i < trailer.members.size(); ++i) {
            const CpioMember& member = trailer.members[i];
            json entry = {{"offset", member.header_offset},
                          {"size", member.fields[kNewcFilesize]},
                          {"mode", member.fields[kNewcMode]},
                          {"sha256", digest_at(digests.members, i)}};
            // Member names are bytes from the file and need not be valid UTF-8, hence put_text
            // with its hexadecimal copy.
            put_text(entry, "name", member.name);
            members.push_back(entry);
        }
        document["trailer"] = {
            {"offset", trailer.offset}, {"size", trailer_length(model)}, {"members", members}};
        // The register list and the network summary are both made from these views, so they cannot
        // disagree about the records.
        const std::vector<RegisterView> registers = view_registers(trailer.registers);
        for (const RegisterView& view : registers) {
            document["registers"].push_back({{"index", view.index},
                                             {"address", view.addr},
                                             {"width", view.width},
                                             {"value", view.value},
                                             {"group", view.group}});
        }
        const NetworkSummary summary = summarise_network(registers);
        // When the registers do not yield a known network, the key keeps the null set above.
        if (summary.known) {
            document["network"] = {{"sequence", summary.sequence},
                                   {"mode", summary.mode},
                                   {"input_units", summary.input_units},
                                   {"output_units", summary.output_units},
                                   {"unit_size", kRegisterSizeUnit}};
        }
    }
    // The check's findings, whether or not --check was given.
    document["sound"] = check.sound();
    document["problems"] = problems_json(check.problems);
    document["warnings"] = problems_json(check.warnings);
    document["kind"] = model.plain ? ".lvq" : ".tsb";
    return document;
}

std::string json_text(const json& document) {
    return document.dump(2, ' ', false, json::error_handler_t::replace);
}
