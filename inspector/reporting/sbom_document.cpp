#include "sbom_document.h"

#include <cstdio>
#include <map>
#include <vector>

#include "register_trailer_format.h"
#include "report_figures.h"
#include "sha256.h"
#include "source_date_epoch.h"
#include "tensor_text.h"
#include "trailer_members.h"
#include "tsb_reader.h"
#include "tsbinfo_version.h"
#include "utf8_text.h"

namespace {

using nlohmann::json;

constexpr char kFileRef[] = "file";
constexpr char kWeightsRef[] = "weights";

// Adds the property name = value to a component.
void add_property(json& component, const std::string& name, const std::string& value) {
    component["properties"].push_back({{"name", name}, {"value", value}});
}

// Sets component[key] to bytes as UTF-8 text; when that text is not the bytes
// themselves, hex (the field's bytes in hexadecimal) goes beside it as the
// property "tsbinfo:KEY_hex".
void put_text(json& component, const char* key, const std::string& bytes, const std::string& hex) {
    const std::string text = utf8_text(bytes);
    component[key] = text;
    if (text != bytes) {
        add_property(component, std::string("tsbinfo:") + key + "_hex", hex);
    }
}

// A NUL-padded version field: its text ends at its last byte that is not
// NUL; the hexadecimal is the whole field, as the report gives it.
void put_version(json& component, const uint8_t (&field)[kVersionFieldSize]) {
    size_t length = kVersionFieldSize;
    while (length > 0 && field[length - 1] == 0) {
        --length;
    }
    put_text(component, "version", std::string(reinterpret_cast<const char*>(field), length),
             hex_bytes(field, kVersionFieldSize));
}

void put_sha256(json& component, const std::string& digest) {
    if (!digest.empty()) {
        component["hashes"] = json::array({{{"alg", "SHA-256"}, {"content", digest}}});
    }
}

std::string hex_number(uint32_t value, const char* format) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The weights' model card: the input and output tensors of each network that
// the embedded network_info.txt describes, as the text report words them
// (with "network K " before each when there are several networks). Null
// when the file carries no network_info.txt the loader takes.
json model_card(const NetworkDescription& network) {
    if (!network.loaded) {
        return nullptr;
    }
    json inputs = json::array();
    json outputs = json::array();
    for (size_t k = 0; k < network.networks.size(); ++k) {
        const NetworkView& view = network.networks[k];
        const std::string which =
            network.networks.size() == 1 ? std::string() : "network " + std::to_string(k) + " ";
        inputs.push_back({{"format", which + "input: " + input_tensor_text(view)}});
        for (size_t i = 0; i < view.outputs.size(); ++i) {
            outputs.push_back({{"format", which + "output " + std::to_string(i + 1) + ": " +
                                              output_tensor_text(view.outputs[i])}});
        }
    }
    return {{"modelParameters", {{"inputs", inputs}, {"outputs", outputs}}}};
}

// The components in the order the file holds them: the firmware images, the
// weights, then the trailer members.
json components_of(const TsbModel& model, const CheckResult& check, const TsbDigests& digests) {
    json components = json::array();
    std::map<uint32_t, int> seen;  // images per target, for unique names
    for (size_t p = 0; p < model.packages.size(); ++p) {
        const PackageRecord& package = model.packages[p];
        for (size_t i = 0; i < package.images.size(); ++i) {
            const ImageRecord& image = package.images[i];
            if (image.chunk_index >= 0) {
                continue;
            }
            const uint32_t target = image.fields.target_id;
            const int copy = ++seen[target];
            // A second image of a target (a file Vendrak does not make) is
            // told apart by its number, as --extract names its file.
            const std::string number = copy == 1 ? std::string() : std::to_string(copy);
            json component = {
                {"type", "firmware"},
                {"bom-ref", hex_number(target, "image-0x%02X") + (copy == 1 ? "" : "-") + number},
                {"name", hex_number(target, "image 0x%02X") + (copy == 1 ? "" : " #") + number},
                {"properties", json::array()}};
            put_version(component, image.fields.version_str);
            const std::vector<std::string>* package_digests =
                p < digests.images.size() ? &digests.images[p] : nullptr;
            put_sha256(component, package_digests != nullptr && i < package_digests->size()
                                      ? (*package_digests)[i]
                                      : std::string());
            add_property(component, "tsbinfo:target_id", hex_number(target, "0x%02X"));
            add_property(component, "tsbinfo:target_addr",
                         hex_number(image.fields.target_addr, "0x%08X"));
            add_property(component, "tsbinfo:size", std::to_string(image.data_length()));
            components.push_back(component);
        }
    }
    const WeightsFigures weights = weights_figures(model);
    if (weights.first != nullptr) {
        json component = {{"type", "machine-learning-model"},
                          {"bom-ref", kWeightsRef},
                          {"name", "weights"},
                          {"properties", json::array()}};
        put_version(component, weights.first->fields.version_str);
        put_sha256(component, digests.weights);
        add_property(component, "tsbinfo:target_id", hex_number(kWeightsTargetId, "0x%02X"));
        add_property(component, "tsbinfo:target_addr",
                     hex_number(weights.first->fields.target_addr, "0x%08X"));
        add_property(component, "tsbinfo:size", std::to_string(weights.bytes));
        add_property(component, "tsbinfo:chunks", std::to_string(weights.chunks));
        if (json card = model_card(check.registers.network); !card.is_null()) {
            component["modelCard"] = std::move(card);
        }
        components.push_back(component);
    }
    const TrailerRecord& trailer = model.trailer;
    for (const char* name : kTrailerMemberNames) {
        const CpioMember* member = trailer.present ? find_trailer_member(trailer, name) : nullptr;
        if (member == nullptr) {
            continue;
        }
        const size_t index = static_cast<size_t>(member - trailer.members.data());
        json component = {
            {"type", "data"}, {"bom-ref", name}, {"name", name}, {"properties", json::array()}};
        put_sha256(component, index < digests.members.size() ? digests.members[index] : "");
        add_property(component, "tsbinfo:size", std::to_string(member->fields[kNewcFilesize]));
        components.push_back(component);
    }
    return components;
}

// The packet version of the set: that of the first PackageInfo.
const PackageRecord* info_package(const TsbModel& model) {
    for (const PackageRecord& package : model.packages) {
        if (package.has_info) {
            return &package;
        }
    }
    return nullptr;
}

// Whether the document holds all the file holds, said as CycloneDX
// compositions: for a file read whole, one "complete" composition of the
// file and every part; otherwise an "incomplete" one of the file (parts may
// be missing from components) and of each part that could not be read whole
// (it has no digest), and a "complete" one of the parts that could.
json compositions_of(bool readable, const json& components) {
    json whole = json::array();
    json partial = json::array({kFileRef});
    for (const json& component : components) {
        (readable || component.contains("hashes") ? whole : partial)
            .push_back(component["bom-ref"]);
    }
    if (readable) {
        whole.insert(whole.begin(), kFileRef);
        return json::array({{{"aggregate", "complete"},
                             {"assemblies", whole},
                             {"dependencies", json::array({kFileRef})}}});
    }
    json compositions = json::array({{{"aggregate", "incomplete"},
                                      {"assemblies", partial},
                                      {"dependencies", json::array({kFileRef})}}});
    if (!whole.empty()) {
        compositions.push_back({{"aggregate", "complete"}, {"assemblies", whole}});
    }
    return compositions;
}

}  // namespace

std::string sbom_file_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

std::string sbom_serial_number(const std::string& document_sha256) {
    if (document_sha256.size() < 32) {
        return "";
    }
    std::string digits = document_sha256.substr(0, 32);
    digits[12] = '5';
    const char lead = digits[16];
    const int variant = lead >= '0' && lead <= '9' ? lead - '0' : (lead | 0x20) - 'a' + 10;
    digits[16] = "0123456789abcdef"[(variant & 0x3) | 0x8];
    return "urn:uuid:" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" +
           digits.substr(12, 4) + "-" + digits.substr(16, 4) + "-" + digits.substr(20);
}

json sbom_document(const SbomOrigin& origin, const TsbModel& model, const CheckResult& check,
                   const TsbDigests& digests) {
    json file = {{"type", "firmware"}, {"bom-ref", kFileRef}, {"properties", json::array()}};
    put_text(file, "name", origin.name, hex_bytes(origin.name));
    if (const PackageRecord* package = info_package(model)) {
        put_version(file, package->info_fields.packet_version);
    }
    put_sha256(file, digests.file);
    add_property(file, "tsbinfo:kind", model.plain ? ".lvq" : ".tsb");
    if (!origin.license.empty()) {
        file["licenses"] = json::array({{{"expression", origin.license}}});
    }

    const json components = components_of(model, check, digests);
    json depends_on = json::array();
    json dependencies = json::array();
    for (const json& component : components) {
        depends_on.push_back(component["bom-ref"]);
        dependencies.push_back({{"ref", component["bom-ref"]}, {"dependsOn", json::array()}});
    }
    dependencies.insert(dependencies.begin(),
                        json::object({{"ref", kFileRef}, {"dependsOn", depends_on}}));

    json metadata = {
        {"tools",
         {{"components",
           json::array(
               {{{"type", "application"}, {"name", "tsbinfo"}, {"version", kTsbinfoVersion}}})}}},
        {"component", file}};
    if (origin.timestamp) {
        metadata["timestamp"] = rfc3339_time(*origin.timestamp);
    }
    if (!origin.supplier.empty()) {
        metadata["supplier"] = {{"name", origin.supplier}};
    }
    if (!origin.manufacturer.empty()) {
        metadata["manufacture"] = {{"name", origin.manufacturer}};
    }
    json document = {
        {"$schema", "http://cyclonedx.org/schema/bom-1.5.schema.json"},
        {"bomFormat", "CycloneDX"},
        {"specVersion", "1.5"},
        {"version", 1},
        {"metadata", metadata},
        {"components", components},
        {"dependencies", dependencies},
        {"compositions", compositions_of(tsb_readable(model), components)},
    };
    // Derived from everything else the document says, in its compact form
    // (keys sorted, no white space), which a reader can make again to check
    // it: two documents that differ anywhere have different serial numbers.
    const std::string text = document.dump(-1, ' ', false, json::error_handler_t::replace);
    document["serialNumber"] =
        sbom_serial_number(sha256_hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return document;
}
