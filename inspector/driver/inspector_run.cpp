#include "inspector_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "extract.h"
#include "html_report.h"
#include "input_file.h"
#include "json_report.h"
#include "page_output.h"
#include "sbom_document.h"
#include "source_date_epoch.h"
#include "staged_output.h"
#include "standard_output.h"
#include "text_escape.h"
#include "text_report.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_reader.h"

namespace {

using ull = unsigned long long;

void print_problems(FILE* out, const char* prefix, const std::vector<Problem>& problems) {
    for (const Problem& problem : problems) {
        std::fprintf(out, "%soffset %llu (0x%llX): %s\n", prefix, static_cast<ull>(problem.offset),
                     static_cast<ull>(problem.offset), problem.message.c_str());
    }
}

// What the report and the check say of a plain package file.
constexpr char kPlainFileNote[] = "plain package file (.lvq): no trailer";

// Prints the line of a fault of FILE, its message naming the file (as shown)
// or not, and returns its exit status.
int report_fault(const InspectOutcome& fault, const std::string& shown) {
    if (shown.empty()) {
        std::fprintf(stderr, "tsbinfo: %s\n", escape_controls(fault.message).c_str());
    } else {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(), fault.message.c_str());
    }
    return exit_status_of(fault.kind, RunMode::File);
}

// Extracts into options.extract_dir, prints what was written and the rebuild
// commands, and gives the files their names only once standard output has
// taken all of it and is closed (output_closed). Returns the exit status.
int extract_and_report(const InspectorOptions& options, const std::string& path,
                       const InputFile& input, const TsbModel& model, const CheckResult& check,
                       bool& output_closed) {
    const std::string shown = escape_text(path);
    OutputDirectory dir;
    dir.path = options.extract_dir;
    dir.force = options.force;
    dir.input_dev = input.status.st_dev;
    dir.input_ino = input.status.st_ino;
    ExtractReport report;
    const InspectOutcome extracted = extract_tsb(input.source, model, check.sound(),
                                                 check.layout_problem, dir, report, options.target);
    if (!extracted.ok()) {
        discard_staged_files(dir);
        // A fault of the file's content names the file; one of the output
        // names its own path.
        if (extracted.kind == FaultKind::Content) {
            return report_fault({extracted.kind, escape_controls(extracted.message)}, shown);
        }
        return report_fault(extracted, "");
    }
    // The files were written from what was read: none of a file that
    // changed meanwhile takes a name.
    if (const InspectOutcome unchanged = check_input_unchanged(path, input); !unchanged.ok()) {
        discard_staged_files(dir);
        return report_fault(unchanged, "");
    }
    for (const GroupFile& file : dir.group.files) {
        std::fprintf(stdout, "wrote %s (%llu bytes)\n",
                     escape_text(staged_path(dir, file.name)).c_str(),
                     static_cast<ull>(file.written));
    }
    if (report.commands_ready) {
        if (report.network_info_needed) {
            std::fprintf(stdout,
                         "the file carries no network_info.txt: set NETWORK_INFO to the "
                         "absolute path of the one to build with; the commands refuse to run "
                         "without it\n");
        }
        if (report.vendrak_problem.empty()) {
            std::fprintf(stdout, "rebuild with:\n  %s\n", report.vendrak_command.c_str());
            std::fprintf(stdout, "or from the package file with:\n  %s\n",
                         report.ostrel_command.c_str());
        } else {
            std::fprintf(stdout, "Vendrak would not rebuild this file: %s\n",
                         escape_controls(report.vendrak_problem).c_str());
            std::fprintf(stdout, "rebuild from the package file with:\n  %s\n",
                         report.ostrel_command.c_str());
        }
    }
    output_closed = true;
    if (const InspectOutcome closed = close_standard_output(); !closed.ok()) {
        discard_staged_files(dir);
        return report_fault(closed, "");
    }
    for (const std::string& warning : report.warnings) {
        std::fprintf(stderr, "tsbinfo: warning: %s\n", escape_controls(warning).c_str());
    }
    // Once every name is given the run only finishes: a stopping signal
    // from then on is held back, and the exit status says the new set is in
    // place.
    dir.group.hold_signals_once_committed = true;
    const InspectOutcome committed = as_output_fault(commit_staged_files(dir));
    if (!committed.ok()) {
        return report_fault(committed, "");
    }
    if (!report.damage.empty()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", shown.c_str(),
                     escape_controls(report.damage).c_str());
        return kExitUnsound;
    }
    return kExitSound;
}

// The rebuild commands that --extract into a directory DIR would print, for
// the page.
HtmlRebuild html_rebuild(const TsbModel& model, const CheckResult& check) {
    ExtractReport report;
    preview_rebuild_commands(model, check.layout_problem, "DIR", report);
    HtmlRebuild rebuild;
    rebuild.given = report.commands_ready;
    rebuild.note = "no rebuild commands: " + report.damage;
    rebuild.network_info_needed = report.network_info_needed;
    rebuild.vendrak_problem = report.vendrak_problem;
    rebuild.vendrak = report.vendrak_command;
    rebuild.ostrel = report.ostrel_command;
    return rebuild;
}

// Runs the actions the options ask for on one file, open as input. With
// documents, the JSON document is added there instead of printed.
int inspect_input(const InspectorOptions& options, const std::string& path, const InputFile& input,
                  nlohmann::json* documents, bool& output_closed) {
    const bool extract = !options.extract_dir.empty();
    const std::string shown = escape_text(path);
    const ByteSource& source = input.source;

    // The bill of materials' time, if any, before the file is read.
    SbomOrigin origin;
    if (options.mode == InspectorMode::Sbom) {
        InspectOutcome time = source_date_epoch(std::getenv("SOURCE_DATE_EPOCH"), origin.timestamp);
        if (!time.ok()) {
            return report_fault(time, "");
        }
        origin.name = options.sbom_name.empty() ? sbom_file_name(path) : options.sbom_name;
        origin.supplier = options.supplier;
        origin.manufacturer = options.manufacturer;
        origin.license = options.license;
    }

    TsbModel model;
    CheckResult check;
    InspectOutcome fault;
    if (failed(read_tsb(source, model), fault) || failed(check_tsb(source, model, check), fault)) {
        return report_fault(fault, shown);
    }
    const bool readable = tsb_readable(model);
    // The digests cost a pass over the file: only the reports show them.
    TsbDigests digests;
    if ((options.json || options.mode == InspectorMode::Html || (!options.check && !extract)) &&
        failed(digest_tsb(source, model, digests), fault)) {
        return report_fault(fault, shown);
    }
    // Nothing is said of a file that changed while it was read.
    if (failed(check_input_unchanged(path, input), fault)) {
        return report_fault(fault, "");
    }
    int exit_status = kExitSound;
    if (options.mode == InspectorMode::Sbom) {
        // What can be read, and the reader's findings as the report gives them.
        std::fprintf(stdout, "%s\n",
                     json_text(sbom_document(origin, model, check, digests)).c_str());
        if (!readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    } else if (options.mode == InspectorMode::Html) {
        const std::string page =
            html_report(path, model, check, digests, html_rebuild(model, check));
        if (failed(write_page(page, options.page_file.has_value(), options.page_file.value_or(""), {path}), fault)) {
            return report_fault(fault, "");
        }
        if (options.check ? !check.sound() : !readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), options.check ? check.problems : model.problems);
            exit_status = kExitUnsound;
        }
    } else if (options.json) {
        nlohmann::json document = json_report(path, model, check, digests);
        if (documents != nullptr) {
            documents->push_back(std::move(document));
        } else {
            std::fprintf(stdout, "%s\n", json_text(document).c_str());
        }
        if (options.check ? !check.sound() : !readable) {
            exit_status = kExitUnsound;
        }
    } else if (options.check) {
        print_problems(stdout, "", check.problems);
        print_problems(stdout, "warning: ", check.warnings);
        const std::string note = model.plain ? std::string(" (") + kPlainFileNote + ")" : "";
        if (check.sound()) {
            std::fprintf(stdout, "%s: sound%s\n", shown.c_str(), note.c_str());
        } else {
            std::fprintf(stdout, "%s: %zu problem%s%s\n", shown.c_str(), check.problems.size(),
                         check.problems.size() == 1 ? "" : "s", note.c_str());
            exit_status = kExitUnsound;
        }
    } else if (!extract) {
        if (model.plain) {
            std::fprintf(stdout, "%s\n", kPlainFileNote);
        }
        print_text_report(stdout, path, model, check, digests);
        if (!readable) {
            std::fflush(stdout);
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
    }

    if (extract) {
        // Without --check the reader's findings are not shown yet; they come
        // first, so that the last line names what could not be recovered.
        // What could not be read also makes the exit status 1.
        if (!options.check && !readable) {
            const std::string prefix = "tsbinfo: " + shown + ": ";
            print_problems(stderr, prefix.c_str(), model.problems);
            exit_status = kExitUnsound;
        }
        const int extracted = extract_and_report(options, path, input, model, check, output_closed);
        exit_status = std::max(exit_status, extracted);
    }
    return exit_status;
}

// Runs the actions the options ask for on the file at path ("-": standard
// input).
int inspect(const InspectorOptions& options, const std::string& path, nlohmann::json* documents,
            bool& output_closed) {
    InputFile input;
    if (const InspectOutcome opened = open_input_file(path, input); !opened.ok()) {
        return report_fault(opened, "");
    }
    return inspect_input(options, path, input, documents, output_closed);
}

}  // namespace

int report_source(const InspectorOptions& options, const std::string& name,
                  const ByteSource& source) {
    InputFile input;
    input.source = source;
    bool output_closed = false;
    const int status = inspect_input(options, name, input, nullptr, output_closed);
    return output_closed ? status : finish_output(status);
}

int run_inspector(const InspectorOptions& options) {
    bool output_closed = false;
    const bool several = options.files.size() > 1;
    // Of several files, --json prints one array of their documents.
    nlohmann::json documents = nlohmann::json::array();
    int worst = kExitSound;
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& path = options.files[i];
        if (several && !options.json) {
            std::fprintf(stdout, "%s==> %s <==\n", i == 0 ? "" : "\n", escape_text(path).c_str());
        }
        const int status =
            inspect(options, path, several && options.json ? &documents : nullptr, output_closed);
        worst = std::max(worst, status);
        if (several && !options.json) {
            // Keeps each file's lines on standard output ahead of the next
            // file's messages on standard error.
            std::fflush(stdout);
        }
    }
    if (several && options.json) {
        std::fprintf(stdout, "%s\n", json_text(documents).c_str());
    }
    return output_closed ? worst : finish_output(worst);
}

int finish_output(int status) {
    return end_standard_output(status, RunMode::File);
}
