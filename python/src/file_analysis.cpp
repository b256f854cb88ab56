/*
 * Adds the analysis methods to the Python class of a Handle. A method works in two stages: a
 * callback given to the handle calls libtsb and copies the results into C++ structures, then these
 * are turned into dicts, lists and None. Texts are copied inside the callback, so the second stage
 * reads none through the library's pointers. Network information, a register network or damage
 * that a file lacks is recorded as absent and not as a failure, and Python gets None for it. The
 * comparison works on two handles at once and reads its results back through the first.
 */
#include "file_analysis.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "text.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The words tsbinfo --json gives an edge.
const char* edge_text(tsb_headroom_edge edge) {
    // An edge other than TSB_EDGE_REFUSED gets the second wording, so a new edge value would need
    // a case of its own here.
    return edge == TSB_EDGE_REFUSED ? "refused" : "one more package";
}

// The flag decides, not the number: a given 0 stays 0 and does not turn into None.
py::object number_or_none(bool given, uint64_t number) {
    return given ? py::object(py::int_(number)) : py::object(py::none());
}

// network.format is the library's pointer, so its text is copied into format, which is the one to
// read once the callback has ended.
struct NetworkData {
    tsb_network network{};
    std::string format;
    std::vector<tsb_tensor> outputs;
};

// The optional texts keep a missing one, which becomes None, apart from an empty one, which
// becomes an empty text.
struct NetworkInfoData {
    bool present = true;
    std::optional<std::string> network_id;
    std::optional<std::string> ap_param_size;
    std::vector<NetworkData> networks;
};

// Fills data inside the locked call and returns the code for it. TSB_E_ABSENT becomes present =
// false with TSB_OK, so a file without this part raises nothing. Another code goes back at once
// and may leave data half filled, so data counts after TSB_OK alone.
int collect_network_info(tsb_file* file, NetworkInfoData& data) {
    tsb_network_info info{};
    int code = tsb_get_network_info(file, &info);
    if (code == TSB_E_ABSENT) {
        data.present = false;
        return TSB_OK;
    }
    if (code != TSB_OK) {
        return code;
    }
    if (info.network_id != nullptr) {
        data.network_id = info.network_id;
    }
    if (info.ap_param_size != nullptr) {
        data.ap_param_size = info.ap_param_size;
    }
    data.networks.resize(info.network_count);
    // Two networks with 3 and 1 outputs are read as (0,0), (0,1), (0,2), (1,0). A failed tensor
    // call ends both loops, because each tests code before its next round.
    for (size_t n = 0; code == TSB_OK && n < data.networks.size(); ++n) {
        NetworkData& network = data.networks[n];
        code = tsb_get_network(file, n, &network.network);
        if (code != TSB_OK) {
            break;
        }
        network.format = network.network.format != nullptr ? network.network.format : "";
        network.outputs.resize(network.network.output_count);
        for (size_t o = 0; code == TSB_OK && o < network.outputs.size(); ++o) {
            code = tsb_get_output_tensor(file, n, o, &network.outputs[o]);
        }
    }
    return code;
}

py::object text_value(const std::optional<std::string>& text) {
    return text ? py::object(text_of(*text)) : py::object(py::none());
}

// Gives the exact bytes, beside the text that text_value makes of the same string.
py::object raw_value(const std::optional<std::string>& text) {
    return text ? py::object(py::bytes(*text)) : py::object(py::none());
}

// kind tells which member counts: number for TSB_VALUE_NUMBER, text for texts and digests, neither
// for an absent value.
struct ValueData {
    tsb_value_kind kind = TSB_VALUE_ABSENT;
    uint64_t number = 0;
    std::string text;
};

// In the four signed fields a negative number stands for none, and in occurrence 0 does; both
// become None in Python.
struct DifferenceData {
    std::string what;
    int64_t target, index, addr, offset;
    std::optional<std::string> group;
    std::optional<std::string> key;
    uint32_t occurrence;
    ValueData a, b;
};

struct ProblemData {
    uint64_t offset;
    std::string id;
    std::string message;
};

// damage[0] belongs to the first file and damage[1] to the second; an empty one means that no
// damage was reported for that side.
struct ComparisonData {
    tsb_comparison result{};
    std::vector<DifferenceData> differences;
    std::optional<ProblemData> damage[2];
};

// The text is taken by its length, so zero bytes inside it survive. A null text leaves the string
// empty.
ValueData value_of(const tsb_value& value) {
    ValueData data;
    data.kind = value.kind;
    data.number = value.number;
    if (value.text != nullptr) {
        data.text.assign(value.text, value.text_length);
    }
    return data;
}

// tsb_compare comes first, since the later calls take a alone and read back what the comparison
// found. The first failing call ends the work and its code is returned, with data holding what was
// collected up to then.
int collect_comparison(tsb_file* a, tsb_file* b, ComparisonData& data) {
    int code = tsb_compare(a, b, &data.result);
    for (size_t d = 0; code == TSB_OK && d < data.result.difference_count; ++d) {
        tsb_difference difference{};
        code = tsb_get_difference(a, d, &difference);
        if (code != TSB_OK) {
            break;
        }
        // group and key start out empty and are set below, as either may be null and a std::string
        // cannot be made from a null pointer.
        DifferenceData entry{difference.what,  difference.target, difference.index,
                             difference.addr,  difference.offset, std::nullopt,
                             std::nullopt,     difference.occurrence,
                             value_of(difference.a), value_of(difference.b)};
        if (difference.group != nullptr) {
            entry.group = difference.group;
        }
        if (difference.key != nullptr) {
            // The key comes with a length and may hold zero bytes; the group is a plain C string.
            entry.key = std::string(difference.key, difference.key_length);
        }
        data.differences.push_back(std::move(entry));
    }
    for (int side = 0; code == TSB_OK && side < 2; ++side) {
        tsb_problem problem{};
        const int found = tsb_get_comparison_damage(a, side, &problem);
        // TSB_E_ABSENT is a normal answer here and leaves the side empty. A different code fails
        // the whole comparison, and the second side is then not asked.
        if (found == TSB_OK) {
            data.damage[side] = ProblemData{problem.offset, problem.id, problem.message};
        } else if (found != TSB_E_ABSENT) {
            code = found;
        }
    }
    return code;
}

// A value of a difference: a number, a text (with its bytes), a digest, or None.
void put_value(py::dict& record, const char* key, const ValueData& value) {
    // For the key "a" the second entry is "a_raw".
    const std::string raw_key = std::string(key) + "_raw";
    // Set before the kind is looked at, so that a record has both keys whatever its kind; the text
    // case then overwrites it with the bytes.
    record[raw_key.c_str()] = py::none();
    switch (value.kind) {
        case TSB_VALUE_NUMBER:
            record[key] = py::int_(value.number);
            break;
        case TSB_VALUE_TEXT:
            record[key] = text_of(value.text);
            record[raw_key.c_str()] = py::bytes(value.text);
            break;
        case TSB_VALUE_DIGEST:
            record[key] = py::str(value.text);
            break;
        default:
            record[key] = py::none();
    }
}

// -1 gives None and 0 gives 0, as zero is a real index, address or offset.
py::object int_or_none(int64_t number) {
    return number >= 0 ? py::object(py::int_(number)) : py::object(py::none());
}

py::object problem_or_none(const std::optional<ProblemData>& problem) {
    if (!problem) {
        return py::none();
    }
    return py::dict("offset"_a = problem->offset, "id"_a = text_of(problem->id),
                    "message"_a = text_of(problem->message));
}

}  // namespace

void add_analysis_calls(py::class_<Handle>& handle) {
    handle
        .def(
            "headroom",
            [](Handle& self) {
                tsb_headroom headroom{};
                std::optional<std::string> note;
                self.locked([&](tsb_file* file) -> int {
                    const int code = tsb_get_headroom(file, &headroom);
                    if (code == TSB_OK && headroom.note != nullptr) {
                        // Copied whether or not the figures are given, so Python can receive a
                        // note while all the figures are None.
                        note = headroom.note;
                    }
                    return code;
                });
                // The firmware figures need both flags. With given = 1 and firmware_given = 0 the
                // weights are numbers and the firmware fields None; with given = 0 both groups are
                // None, whatever numbers the struct holds.
                const bool given = headroom.given != 0;
                const bool firmware = given && headroom.firmware_given != 0;
                return py::dict(
                    "weights"_a = number_or_none(given, headroom.weights),
                    "weights_edge"_a = given ? py::object(py::str(edge_text(headroom.weights_edge)))
                                             : py::object(py::none()),
                    "weights_to_limit"_a = number_or_none(given, headroom.weights_to_limit),
                    "firmware"_a = number_or_none(firmware, headroom.firmware),
                    "firmware_edge"_a = firmware
                                            ? py::object(py::str(edge_text(headroom.firmware_edge)))
                                            : py::object(py::none()),
                    "note"_a = text_value(note));
            },
            "The Headroom's fields.")
        .def(
            "network_info",
            [](Handle& self) -> py::object {
                NetworkInfoData data;
                self.locked([&](tsb_file* file) { return collect_network_info(file, data); });
                if (!data.present) {
                    return py::none();
                }
                py::list networks;
                for (const NetworkData& network : data.networks) {
                    py::list outputs;
                    for (const tsb_tensor& tensor : network.outputs) {
                        outputs.append(py::dict("dimension_size"_a = tensor.dimension_size,
                                                "padding"_a = tensor.padding,
                                                "bytes_per_element"_a = tensor.bytes_per_element,
                                                "size"_a = tensor.size));
                    }
                    // Used for the numbers alone: the format text comes from the copy in
                    // network.format, not from the pointer n.format.
                    const tsb_network& n = network.network;
                    networks.append(py::dict(
                        "width"_a = n.width, "height"_a = n.height,
                        "aligned_width"_a = n.aligned_width, "aligned_height"_a = n.aligned_height,
                        "format"_a = text_of(network.format), "format_code"_a = n.format_code,
                        "input_size"_a = n.input_size, "dnn_header_size"_a = n.dnn_header_size,
                        "outputs"_a = outputs));
                }
                return py::dict("network_id"_a = text_value(data.network_id),
                                "network_id_raw"_a = raw_value(data.network_id),
                                "ap_param_size"_a = text_value(data.ap_param_size),
                                "ap_param_size_raw"_a = raw_value(data.ap_param_size),
                                "networks"_a = networks);
            },
            "The NetworkInfo's fields (each network's, its outputs' Tensor fields), or None.")
        .def(
            "register_groups",
            [](Handle& self) {
                std::vector<std::string> groups;
                self.locked([&](tsb_file* file) -> int {
                    // The count and the groups are read in one locked call, so the size of the
                    // list matches the records it is filled from.
                    groups.resize(tsb_register_count(file));
                    for (size_t r = 0; r < groups.size(); ++r) {
                        const char* group = nullptr;
                        if (const int code = tsb_get_register_group(file, r, &group);
                            code != TSB_OK) {
                            return code;
                        }
                        // The copy lets the list be built after the callback has returned.
                        groups[r] = group;
                    }
                    return TSB_OK;
                });
                py::list result;
                for (const std::string& group : groups) {
                    result.append(text_of(group));
                }
                return result;
            },
            "Each register record's group, in order.")
        .def(
            "register_network",
            [](Handle& self) -> py::object {
                tsb_register_network network{};
                std::string sequence;
                bool present = true;
                self.locked([&](tsb_file* file) -> int {
                    const int code = tsb_get_register_network(file, &network);
                    if (code == TSB_E_ABSENT) {
                        // Absence is noted in present and reported as success; returned as it is,
                        // TSB_E_ABSENT would count as a failure of the call.
                        present = false;
                        return TSB_OK;
                    }
                    // A null sequence leaves the string empty, so Python sees an empty text and
                    // not None; None stands for the whole record being absent.
                    if (code == TSB_OK && network.sequence != nullptr) {
                        sequence = network.sequence;
                    }
                    return code;
                });
                if (!present) {
                    return py::none();
                }
                return py::dict("sequence"_a = text_of(sequence), "mode"_a = network.mode,
                                "input_units"_a = network.input_units,
                                "output_units"_a = network.output_units,
                                "unit_size"_a = network.unit_size);
            },
            "The RegisterNetwork's fields, or None.")
        .def(
            "compare",
            [](Handle& self, Handle& other) {
                ComparisonData data;
                // attempt_pair hands the failure back, so it has to be checked before data is
                // used: after a failure the differences may be incomplete. raise_failure gets no
                // messages here, and the exception receives None for them.
                const Failure failure = self.attempt_pair(
                    other, [&](tsb_file* a, tsb_file* b) { return collect_comparison(a, b, data); });
                if (failure.code != TSB_OK) {
                    raise_failure(failure);
                }
                py::list differences;
                for (const DifferenceData& d : data.differences) {
                    // The address is passed on only with an index: index = -1 and addr = 0 gives
                    // None, while index = 2 and addr = 0 gives 0. An occurrence of 0 gives None,
                    // and 1 or more is given as a number.
                    py::dict entry("what"_a = text_of(d.what), "target"_a = int_or_none(d.target),
                                   "index"_a = int_or_none(d.index),
                                   "addr"_a = d.index >= 0 ? int_or_none(d.addr)
                                                           : py::object(py::none()),
                                   "group"_a = text_value(d.group),
                                   "occurrence"_a = d.occurrence > 0
                                                        ? py::object(py::int_(d.occurrence))
                                                        : py::object(py::none()),
                                   "offset"_a = int_or_none(d.offset));
                    // The key goes out twice, as text to show and as bytes to match exactly.
                    // put_value does the same for a text value on either side.
                    entry["key"] = text_value(d.key);
                    entry["key_raw"] = raw_value(d.key);
                    put_value(entry, "a", d.a);
                    put_value(entry, "b", d.b);
                    differences.append(entry);
                }
                return py::dict(
                    "same"_a = data.result.same != 0,
                    "first_byte"_a = int_or_none(data.result.first_byte),
                    "differences"_a = differences, "damaged_a"_a = problem_or_none(data.damage[0]),
                    "damaged_b"_a = problem_or_none(data.damage[1]));
            },
            py::arg("other"), "The Comparison's fields, each difference a Difference's.");
}
