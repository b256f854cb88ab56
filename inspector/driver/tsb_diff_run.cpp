/*
 * Compares two inputs and reports the result as text, JSON or an HTML page. Each side is opened
 * and read in turn, the differences are computed from both, and only then is anything printed. A
 * fault at any step ends the run with one line on standard error and no report. The exit status
 * comes from the list of differences, whatever the output form, and standard output is closed
 * last.
 */
#include "tsb_diff_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "html_diff_report.h"
#include "input_file.h"
#include "json_report.h"
#include "page_output.h"
#include "standard_output.h"
#include "text_escape.h"
#include "tsb_diff.h"
#include "tsb_diff_report.h"
#include "tsb_digests.h"

namespace {

// The line of a fault and its exit status.
int report_fault(const InspectOutcome& fault) {
    std::fprintf(stderr, "tsbinfo: %s\n", fault.message.c_str());
    return exit_status_of(fault.kind, RunMode::Comparison);
}

// Opens and reads one side. What --check would report comes first; the rest
// is compared as far as it can be read.
// With page (--html), also the model, the check and the digests it draws.
InspectOutcome read_side(const std::string& path, InputFile& file, DiffSide& side,
                         SideDamage& damage, HtmlDiffSide* page) {
    if (InspectOutcome opened = open_input_file(path, file); !opened.ok()) {
        return opened;
    }
    // With a page, the overload that also fills the model and the check is used, because the page
    // needs them and the digests below work from that same model.
    InspectOutcome read = page == nullptr
                              ? read_diff_side(file.source, side, damage)
                              : read_diff_side(file.source, page->model, page->check, side, damage);
    if (read.ok() && page != nullptr) {
        read = digest_tsb(file.source, page->model, page->digests);
    }
    if (!read.ok()) {
        // The reason may hold control characters from the input, so both it and the path are
        // escaped before they reach the terminal. Open faults return earlier and do not get this
        // prefix.
        read.message = escape_text(path) + ": cannot compare: " + escape_controls(read.message);
    }
    return read;
}

// The page of the comparison, written where the options say; returns a
// fault when it cannot be.
InspectOutcome write_diff_page(const InspectorOptions& options, HtmlDiffSide& a, HtmlDiffSide& b,
                               const SideDamage& damage_a, const SideDamage& damage_b,
                               const InputFile& file_a, const InputFile& file_b,
                               const std::vector<Difference>& differences) {
    // Stays -1 unless the call below stores an offset; the page is given the value either way.
    int64_t first = -1;
    InspectOutcome fault;
    if (failed(first_differing_offset(file_a.source, file_b.source, first), fault)) {
        // The read error kept in each source tells which side to name, since the fault covers
        // both.
        const bool a_failed = file_a.source.read_errno != 0;
        fault.message =
            escape_text(a_failed ? options.diff_a : options.diff_b) + ": " + fault.message;
        return fault;
    }
    a.path = options.diff_a;
    b.path = options.diff_b;
    a.damage = damage_a;
    b.damage = damage_b;
    // Both inputs are passed along so that write_page can refuse a page file that is one of them.
    return write_page(html_diff_report(a, b, differences, first), options.page_file.has_value(),
                      options.page_file.value_or(""), {options.diff_a, options.diff_b});
}

int compare(const InspectorOptions& options) {
    InputFile file_a;
    InputFile file_b;
    DiffSide side_a;
    DiffSide side_b;
    SideDamage damage_a;
    SideDamage damage_b;
    HtmlDiffSide page_a;
    HtmlDiffSide page_b;
    const bool page = options.mode == InspectorMode::HtmlDiff;
    InspectOutcome fault;
    // The || stops at the first failure: when A cannot be read, B is not opened and fault holds
    // A's message.
    if (failed(read_side(options.diff_a, file_a, side_a, damage_a,
                         page ? &page_a : nullptr),
               fault) ||
        failed(read_side(options.diff_b, file_b, side_b, damage_b,
                         page ? &page_b : nullptr),
               fault)) {
        return report_fault(fault);
    }
    std::vector<Difference> differences;
    if (failed(diff_files(side_a, side_b, file_a.source, file_b.source, differences), fault)) {
        const bool a_failed = file_a.source.read_errno != 0;
        fault.message =
            escape_text(a_failed ? options.diff_a : options.diff_b) + ": " + fault.message;
        return report_fault(fault);
    }
    // Nothing is said of files that changed while they were read.
    if (failed(check_input_unchanged(options.diff_a, file_a), fault) ||
        failed(check_input_unchanged(options.diff_b, file_b), fault)) {
        return report_fault(fault);
    }
    if (page) {
        if (failed(write_diff_page(options, page_a, page_b, damage_a, damage_b, file_a, file_b,
                                   differences),
                   fault)) {
            return report_fault(fault);
        }
    } else if (options.json) {
        const std::string text =
            json_text(diff_json(options.diff_a, options.diff_b, damage_a, damage_b, differences));
        std::fprintf(stdout, "%s\n", text.c_str());
    } else {
        print_diff_text(stdout, damage_a, damage_b, differences);
    }
    // Reached only when the comparison was completed, so a fault can't be mistaken for "no
    // differences": an empty list gives kExitSound, one entry or more kExitUnsound.
    return differences.empty() ? kExitSound : kExitUnsound;
}

}  // namespace

int run_diff(const InspectorOptions& options) {
    // compare() runs in full before standard output is closed, so its early returns need no
    // closing of their own.
    return end_standard_output(compare(options), RunMode::Comparison);
}
