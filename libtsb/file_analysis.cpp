/*
 * Works out figures that need more than the parsed model: the room left, the networks a file
 * describes or its register records imply, and how two files differ. Calls refuse a null output
 * pointer before any work, and those whose figures rest on the check run it first if it has not
 * been made. Texts such as notes, format names and difference keys point into the handle and last
 * only as long as the result they belong to. A comparison is kept on side a, so its differences
 * and damage can be asked for only after a successful tsb_compare on that handle.
 */
#include <cerrno>
#include <cstring>

#include "error_text.h"
#include "file_handle.h"
#include "register_view.h"
#include "text_escape.h"

// What tsbinfo works out of a file beyond its parts: the headroom, the
// network its network_info.txt describes and the one its register records
// imply, the records' groups, and the differences from another file, each
// by the calls tsbinfo makes.

namespace {

// The file checked, for the figures that come from the check.
int require_checked(tsb_file* file) {
    // The verdict in sound is not passed on. Callers get only the code of the call and judge by
    // what file->check holds afterwards.
    int sound = 0;
    return file->checked ? TSB_OK : tsb_check(file, &sound);
}

// Reads file->check, so require_checked must have succeeded first; before that only a default
// result is there. A description that was not loaded becomes null, which the callers turn into
// TSB_E_ABSENT.
const NetworkDescription* network_of(tsb_file* file) {
    const NetworkDescription& network = file->check.registers.network;
    return network.loaded ? &network : nullptr;
}

// Each guard needs the one before it: an open file, its check, a loaded description, and then the
// index. view is set only on TSB_OK and points into file->check, so it must not be used after
// another open on the handle.
int require_network(tsb_file* file, size_t network, const NetworkView*& view) {
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (const int checked = require_checked(file); checked != TSB_OK) {
        return checked;
    }
    const NetworkDescription* description = network_of(file);
    if (description == nullptr) {
        return fail(file, TSB_E_ABSENT,
                    escape_text(file->shown) + ": carries no network_info.txt the loader takes");
    }
    // The index counts from 0 and the message from 1: with 2 networks, index 2 is refused as "no
    // network 3 (index 2)".
    if (network >= description->networks.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    "no network " + std::to_string(network + 1) + " (index " +
                        std::to_string(network) + "): network_info.txt describes " +
                        std::to_string(description->networks.size()));
    }
    view = &description->networks[network];
    return TSB_OK;
}

// Any edge but Refused comes out as TSB_EDGE_NEXT_PACKAGE, so a further HeadroomEdge value would
// need a case of its own here.
tsb_headroom_edge edge_of(HeadroomEdge edge) {
    return edge == HeadroomEdge::Refused ? TSB_EDGE_REFUSED : TSB_EDGE_NEXT_PACKAGE;
}

// The text is borrowed, not copied, so value must outlive the result, as the entries of
// a->differences do until the next comparison or open. Fields that do not belong to the kind stay
// zero; a caller must look at kind first.
tsb_value value_of(const DiffValue& value) {
    tsb_value out{};
    switch (value.kind) {
        case DiffValue::kAbsent:
            out.kind = TSB_VALUE_ABSENT;
            break;
        case DiffValue::kNumber:
            out.kind = TSB_VALUE_NUMBER;
            out.number = value.number;
            break;
        case DiffValue::kText:
        // Both kinds carry a string and differ only in the kind told. The length goes out with the
        // pointer, so a text with a zero byte inside is not cut short.
        case DiffValue::kDigest:
            out.kind = value.kind == DiffValue::kText ? TSB_VALUE_TEXT : TSB_VALUE_DIGEST;
            out.text = value.text.c_str();
            out.text_length = value.text.size();
            break;
    }
    return out;
}

// Reads the side of the file open on handle for a comparison.
int read_side(tsb_file* file, DiffSide& side, SideDamage& damage) {
    const InspectOutcome read = read_diff_side(file->input.source, side, damage);
    if (!read.ok()) {
        // A read can fail because the file was rewritten meanwhile. That is asked first, so that
        // the caller gets TSB_E_CHANGED and not a read error that merely follows from the change.
        if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
            return unchanged;
        }
        return fail(file, code_of_fault(read),
                    escape_text(file->shown) + ": cannot compare: " + escape_controls(read.message),
                    read.error_number);
    }
    return TSB_OK;
}

}  // namespace

// Fills info in stages and returns TSB_OK even where a figure cannot be given: given 0 leaves only
// a note, and given 1 with firmware_given 0 leaves the weights' figures and a note on the
// firmware. note is null only when both are given.
int tsb_get_headroom(tsb_file* file, tsb_headroom* info) {
    if (const int given = require_pointer(file, info, "tsb_get_headroom", "info");
        given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (const int checked = require_checked(file); checked != TSB_OK) {
        return checked;
    }
    // Worked out once for each open, since reset clears headroom_made. The notes handed out below
    // point into this kept copy, so working it out again on each call would cut off texts a caller
    // still holds.
    if (!file->headroom_made) {
        file->headroom = headroom_of(file->model, file->check);
        file->headroom_made = true;
    }
    const Headroom& headroom = file->headroom;
    *info = tsb_headroom{};
    if (!headroom.given) {
        info->note = headroom.note.c_str();
        return TSB_OK;
    }
    info->given = 1;
    info->weights = headroom.weights;
    info->weights_edge = edge_of(headroom.weights_edge);
    info->weights_to_limit = headroom.weights_to_limit;
    if (!headroom.firmware_given) {
        info->note = headroom.firmware_note.c_str();
        return TSB_OK;
    }
    info->firmware_given = 1;
    info->firmware = headroom.firmware;
    info->firmware_edge = edge_of(headroom.firmware_edge);
    return TSB_OK;
}

// The description comes from the check, so the first such call on a handle may have to run all of
// it. *info is written only once the description is known to be there; on failure it keeps what
// the caller had in it.
int tsb_get_network_info(tsb_file* file, tsb_network_info* info) {
    if (const int given = require_pointer(file, info, "tsb_get_network_info", "info");
        given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (const int checked = require_checked(file); checked != TSB_OK) {
        return checked;
    }
    const NetworkDescription* network = network_of(file);
    if (network == nullptr) {
        return fail(file, TSB_E_ABSENT,
                    escape_text(file->shown) + ": carries no network_info.txt the loader takes");
    }
    *info = tsb_network_info{};
    info->network_count = network->networks.size();
    // An empty value is handed out as null, so callers must test the pointer before they use it as
    // text. The same holds for ap_param_size.
    info->network_id = network->network_id.empty() ? nullptr : network->network_id.c_str();
    info->ap_param_size = network->ap_param_size.empty() ? nullptr : network->ap_param_size.c_str();
    return TSB_OK;
}

int tsb_get_network(tsb_file* file, size_t network, tsb_network* info) {
    if (const int given = require_pointer(file, info, "tsb_get_network", "info"); given != TSB_OK) {
        return given;
    }
    // require_network covers the open file, the check and the index, so no guard of its own is
    // needed here, and view is not null once it returns TSB_OK.
    const NetworkView* view = nullptr;
    if (const int found = require_network(file, network, view); found != TSB_OK) {
        return found;
    }
    *info = tsb_network{};
    info->width = view->width;
    info->height = view->height;
    info->aligned_width = view->aligned_width;
    info->aligned_height = view->aligned_height;
    info->format = view->format_name.c_str();
    info->format_code = view->format;
    info->input_size = view->input_size;
    info->dnn_header_size = view->dnn_header_size;
    // This count bounds the output index that tsb_get_output_tensor takes for the same network.
    info->output_count = view->outputs.size();
    return TSB_OK;
}

int tsb_get_output_tensor(tsb_file* file, size_t network, size_t output, tsb_tensor* info) {
    if (const int given = require_pointer(file, info, "tsb_get_output_tensor", "info");
        given != TSB_OK) {
        return given;
    }
    const NetworkView* view = nullptr;
    if (const int found = require_network(file, network, view); found != TSB_OK) {
        return found;
    }
    // The network index has been checked by now and only the output index is left: a network with
    // 3 outputs takes 0 to 2.
    if (output >= view->outputs.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    "no output tensor " + std::to_string(output + 1) + " (index " +
                        std::to_string(output) + ") of network " + std::to_string(network + 1) +
                        ": it has " + std::to_string(view->outputs.size()));
    }
    const OutputTensorView& tensor = view->outputs[output];
    *info = tsb_tensor{tensor.dim_size, tensor.padding, tensor.bytes_per_element, tensor.size};
    return TSB_OK;
}

// Works from the records kept at the open and does not run the check, so a const handle is enough.
// *group is set to null before the later guards, so a failure there leaves no stale pointer
// behind.
int tsb_get_register_group(const tsb_file* file, size_t record, const char** group) {
    if (const int given = require_pointer(file, group, "tsb_get_register_group", "group");
        given != TSB_OK) {
        return given;
    }
    *group = nullptr;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (record >= file->registers.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    "no register record " + std::to_string(record + 1) + " (index " +
                        std::to_string(record) + "): the file holds " +
                        std::to_string(file->registers.size()));
    }
    *group = register_group(record, file->registers[record].addr, file->registers[record].size);
    return TSB_OK;
}

int tsb_get_register_network(const tsb_file* file, tsb_register_network* info) {
    if (const int given = require_pointer(file, info, "tsb_get_register_network", "info");
        given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    // Summed up anew from the trailer's bytes at each call and not kept in the handle. Neither
    // network_info.txt nor the check has a part in it, so it can answer where tsb_get_network_info
    // finds nothing.
    const NetworkSummary summary = summarise_network(view_registers(file->model.trailer.registers));
    if (!summary.known) {
        return fail(file, TSB_E_ABSENT,
                    escape_text(file->shown) +
                        ": the register records hold no mode record and size records");
    }
    *info = tsb_register_network{};
    info->sequence = network_sequence_name(summary.mode);
    info->mode = summary.mode;
    // The sizes go out as counts of units, with the size of one unit beside them; multiplying is
    // left to the caller.
    info->input_units = summary.input_units;
    info->output_units = summary.output_units;
    info->unit_size = kRegisterSizeUnit;
    return TSB_OK;
}

// Reads both sides, compares their parts and then their bytes, and last asks both files whether
// they changed. Results are gathered in locals and moved into a at the end, so a failure on the
// way leaves a with no comparison and not with half of one.
int tsb_compare(tsb_file* a, tsb_file* b, tsb_comparison* result) {
    // Without a there is no place for a message, so only the code is returned.
    if (a == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (const int given = require_pointer(a, b, "tsb_compare", "b"); given != TSB_OK) {
        return given;
    }
    if (const int given = require_pointer(a, result, "tsb_compare", "result"); given != TSB_OK) {
        return given;
    }
    *result = tsb_comparison{};
    // The earlier comparison is dropped before the files are looked at, which also ends the texts
    // tsb_get_difference gave out. If a later step fails, that call then answers TSB_E_STATE and
    // does not show old results.
    a->compared = false;
    a->differences.clear();
    a->damage[0] = SideDamage{};
    a->damage[1] = SideDamage{};
    if (const int open = require_open(a); open != TSB_OK) {
        return open;
    }
    // require_open(b) would leave its message on b, where a caller who asks a for the error would
    // miss it. The flag is therefore tested directly and the failure kept on a.
    if (!b->open) {
        return fail(a, TSB_E_STATE, "tsb_compare: no file is open on b");
    }
    DiffSide side_a;
    DiffSide side_b;
    SideDamage damage_a;
    SideDamage damage_b;
    if (const int read = read_side(a, side_a, damage_a); read != TSB_OK) {
        return read;
    }
    if (const int read = read_side(b, side_b, damage_b); read != TSB_OK) {
        // read_side has left its message on b, so the code, message and errno are carried over to
        // a.
        return fail(a, read, b->error, b->error_number);
    }
    std::vector<Difference> differences;
    // -1 goes out as first_byte when no offset is put in its place.
    int64_t first_byte = -1;
    InspectOutcome compared =
        diff_files(side_a, side_b, a->input.source, b->input.source, differences);
    // The pass over the bytes runs only when the parts could be compared; a fault of either pass
    // ends in the one branch below.
    if (compared.ok()) {
        compared = first_differing_offset(a->input.source, b->input.source, first_byte);
    }
    if (!compared.ok()) {
        const bool a_failed = a->input.source.read_errno != 0;
        tsb_file* failed = a_failed ? a : b;
        const int code = read_failed(failed, compared);
        return failed == a ? code : fail(a, code, b->error, b->error_number);
    }
    // Nothing is said of files that changed while they were read.
    if (const int unchanged = require_unchanged(a); unchanged != TSB_OK) {
        return unchanged;
    }
    if (const int unchanged = require_unchanged(b); unchanged != TSB_OK) {
        return fail(a, unchanged, b->error, b->error_number);
    }
    a->differences = std::move(differences);
    a->damage[0] = std::move(damage_a);
    a->damage[1] = std::move(damage_b);
    // Set only when differences and damage are in place, because it is the flag by which the two
    // calls below take them as valid.
    a->compared = true;
    // same follows from the list of differences alone; first_byte comes from a separate pass and
    // has no say in it.
    result->same = a->differences.empty() ? 1 : 0;
    result->first_byte = first_byte;
    result->difference_count = a->differences.size();
    // Damage on a side does not fail the comparison. It is only flagged here, and
    // tsb_get_comparison_damage gives the details.
    result->a_damaged = a->damage[0].damaged ? 1 : 0;
    result->b_damaged = a->damage[1].damaged ? 1 : 0;
    return TSB_OK;
}

int tsb_get_difference(const tsb_file* a, size_t difference, tsb_difference* info) {
    if (const int given = require_pointer(a, info, "tsb_get_difference", "info"); given != TSB_OK) {
        return given;
    }
    // The results live on a alone, so b is not asked for here.
    if (!a->compared) {
        return fail(a, TSB_E_STATE, "no comparison has been made (tsb_compare)");
    }
    if (difference >= a->differences.size()) {
        return fail(a, TSB_E_ARGUMENT,
                    "no difference " + std::to_string(difference + 1) + " (index " +
                        std::to_string(difference) + "): the comparison found " +
                        std::to_string(a->differences.size()));
    }
    const Difference& d = a->differences[difference];
    *info = tsb_difference{};
    info->what = d.what.c_str();
    info->target = d.target;
    info->index = d.index;
    // With a negative index, addr goes out as -1 and group as null, whatever d holds in them.
    info->addr = d.index >= 0 ? d.addr : -1;
    info->group = d.index >= 0 && !d.group.empty() ? d.group.c_str() : nullptr;
    info->key = d.key.empty() ? nullptr : d.key.c_str();
    info->key_length = d.key.size();
    info->occurrence = d.occurrence;
    info->offset = d.offset;
    info->a = value_of(d.a);
    info->b = value_of(d.b);
    return TSB_OK;
}

// Tells only the first damage of a side. A sound side gives TSB_E_ABSENT and leaves *info as it
// was, so a caller should not take that code for a failure of the comparison.
int tsb_get_comparison_damage(const tsb_file* a, int side, tsb_problem* info) {
    if (const int given = require_pointer(a, info, "tsb_get_comparison_damage", "info");
        given != TSB_OK) {
        return given;
    }
    // side is used below as an index into the two entries of damage, so any other number has to be
    // stopped before that.
    if (side != 0 && side != 1) {
        return fail(a, TSB_E_ARGUMENT,
                    "tsb_get_comparison_damage: side " + std::to_string(side) +
                        " is neither 0 (a) nor 1 (b)",
                    EINVAL);
    }
    if (!a->compared) {
        return fail(a, TSB_E_STATE, "no comparison has been made (tsb_compare)");
    }
    const SideDamage& damage = a->damage[side];
    if (!damage.damaged) {
        return fail(a, TSB_E_ABSENT,
                    std::string("side ") + (side == 0 ? "a" : "b") + " of the comparison is sound");
    }
    *info = tsb_problem{damage.first.offset, damage.first.id, damage.first.message.c_str()};
    return TSB_OK;
}
