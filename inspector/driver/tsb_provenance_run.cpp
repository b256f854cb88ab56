/*
 * Makes a provenance statement for a file and checks one later, in both cases by running the
 * command and comparing what it makes. When making one, the time setting and the signing key are
 * read first, then the directory is entered, the command run, and the record filled and printed,
 * sealed if asked. When checking, the statement is read and its signature settled before its
 * payload is parsed, and only then are the inputs and the command looked at. Both paths return a
 * status to a wrapper that closes standard output, so neither closes it itself.
 */
#include "tsb_provenance_run.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "byte_source.h"
#include "command_directory.h"
#include "exit_status.h"
#include "failed_command.h"
#include "input_file.h"
#include "json_report.h"
#include "provenance_report.h"
#include "signed_statement.h"
#include "source_date_epoch.h"
#include "standard_output.h"
#include "text_escape.h"
#include "tsb_diff_report.h"
#include "tsb_provenance.h"
#include "verify_report.h"

namespace {

// A statement is a few kilobytes; this keeps a wrong file from filling memory.
constexpr uint64_t kStatementLimit = uint64_t{16} << 20;

int fault(const InspectOutcome& outcome) {
    std::fprintf(stderr, "tsbinfo: %s\n", outcome.message.c_str());
    return exit_status_of(outcome.kind, RunMode::Comparison);
}

int provenance(const InspectorOptions& options) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    std::optional<int64_t> build_time;
    // A bad SOURCE_DATE_EPOCH ends the run here, before the key is read or the command started.
    if (InspectOutcome time = source_date_epoch(epoch, build_time); !time.ok()) {
        return fault(time);
    }
    SigningKey signer;  // read before the command runs: a bad key stops the run at once
    if (InspectOutcome key = read_statement_signer(options.signing_key, signer); !key.ok()) {
        return fault(key);
    }
    // Worked out before the directory changes, because built_file is named from where tsbinfo was
    // started. From here on, file is used for opening and options.built_file for showing.
    const std::string file = path_from_start(options.directory, options.built_file);
    if (InspectOutcome entered = enter_command_directory(options.directory); !entered.ok()) {
        return fault(entered);
    }
    // Taken before make_provenance runs the command; the matching finish time is taken after it
    // returns, so the pair encloses the whole run.
    const int64_t started = static_cast<int64_t>(std::time(nullptr));
    VerifyResult result;
    ProvenanceRecord record;
    const InspectOutcome outcome = make_provenance(file, options.command, result, record);
    if (!outcome.ok()) {
        return fault(outcome);
    }
    // The statement names the file as the user gave it, not by the path adjusted for the
    // directory.
    record.subject = options.built_file;
    if (!options.source_uri.empty()) {
        record.sources.push_back({options.source_uri, options.source_commit});
    }
    // build_time serves only as the sign that the variable held a time; the record gets the
    // variable's own text.
    if (build_time) {
        record.source_date_epoch = epoch;
    }
    if (options.build_times) {
        record.started_on = rfc3339_time(started);
        record.finished_on = rfc3339_time(static_cast<int64_t>(std::time(nullptr)));
    }
    if (result.made_by_command()) {
        std::string text = json_text(provenance_statement(record));
        // text is changed in place: it goes in as the bare statement and comes out as what is to
        // be printed. A sealing fault returns before anything has been printed.
        if (InspectOutcome sealed = seal_statement(signer, text); !sealed.ok()) {
            return fault(sealed);
        }
        std::fprintf(stdout, "%s\n", text.c_str());
        return kExitSound;
    }
    // Not made by the command: what --verify says, and no statement.
    if (options.json) {
        const std::string text =
            json_text(verify_json(options.built_file, options.command, result));
        std::fprintf(stdout, "%s\n", text.c_str());
    } else if (result.compared) {
        print_diff_text(stdout, result.damage_file, result.damage_made, result.differences);
    }
    // With JSON the document above already tells of the failure, so one line and kExitUsage are
    // enough. Without it nothing has been printed yet, and print_failed_command supplies both the
    // messages and the status.
    if (!result.compared) {
        return options.json ? (std::fputs("tsbinfo: the command failed\n", stderr), kExitUsage)
                            : print_failed_command(result.command);
    }
    return kExitUnsound;
}

InspectOutcome read_statement(const std::string& path, std::string& text) {
    InputFile input;
    InspectOutcome opened = open_input_file(path, input);
    if (!opened.ok()) {
        return opened;
    }
    // Checked before the resize below, so the size of the input can't force a huge allocation.
    // Exactly 16777216 bytes still pass; one more is refused.
    if (input.source.size > kStatementLimit) {
        return input_fault(escape_text(path) + ": too large for a provenance statement");
    }
    text.resize(input.source.size);
    // Reads the whole statement in one call from offset 0; any result but 0 is a failure, and
    // source_fault gets the source along with the fallback message.
    if (source_read(input.source, 0, reinterpret_cast<uint8_t*>(text.data()), text.size()) != 0) {
        return source_fault(input.source, machine_fault(escape_text(path) + ": cannot be read"));
    }
    return outcome_ok();
}

// A recorded input that cannot be read: the check could not be made, so the
// line is trouble, on standard error.
void print_unreadable(const DependencyCheck& dependency) {
    std::fprintf(stderr, "tsbinfo: %s: cannot be read (%s), the statement records %s\n",
                 escape_text(dependency.path).c_str(), dependency.error.c_str(),
                 dependency.recorded_sha256.c_str());
}

// One line per check that does not hold.
void print_check_lines(const std::string& path, const ProvenanceRecord& record,
                       const ProvenanceCheck& check) {
    if (!check.subject_matches) {
        std::fprintf(stdout, "%s: sha256 %s, the statement's subject has %s\n",
                     escape_text(path).c_str(), check.file_sha256.c_str(),
                     record.subject_sha256.c_str());
    }
    // Each dependency gives at most one line, and one that is the same gives none. Missing alone
    // goes to standard error, since it is trouble and not a finding.
    for (const DependencyCheck& dependency : check.dependencies) {
        const std::string name = escape_text(dependency.path);
        switch (dependency.state) {
            case DependencyState::Same:
                break;
            case DependencyState::Differs:
                std::fprintf(stdout, "%s: sha256 %s, the statement records %s\n", name.c_str(),
                             dependency.sha256.c_str(), dependency.recorded_sha256.c_str());
                break;
            case DependencyState::Missing:
                print_unreadable(dependency);
                break;
            case DependencyState::Unread:
                std::fprintf(stdout,
                             "%s: in the statement, but the recorded command does not read it\n",
                             name.c_str());
                break;
            case DependencyState::Unrecorded:
                std::fprintf(stdout, "%s: read by the recorded command, but not in the statement\n",
                             name.c_str());
                break;
        }
    }
    // Without a run, check.verify holds no result to print, and reading it would report a command
    // failure that never happened.
    if (!check.command_run) {
        return;
    }
    if (check.verify.compared) {
        print_diff_text(stdout, check.verify.damage_file, check.verify.damage_made,
                        check.verify.differences);
    } else {
        // The verdict can be null, when the run's status has no words of its own; the line then
        // says that no file came out.
        const char* verdict = run_status_verdict(check.verify.command.status);
        std::fprintf(stdout, "the recorded command fails: %s\n",
                     verdict != nullptr ? verdict : "no file");
    }
}

int provenance_check(const InspectorOptions& options) {
    const std::string& statement = options.statement;
    std::string text;
    if (InspectOutcome read = read_statement(statement, text); !read.ok()) {
        return fault(read);
    }
    // Read once; a signed envelope gives its payload only once a signature
    // holds.
    nlohmann::json document;
    bool signature_holds = true;
    if (InspectOutcome opened =
            open_signed_statement(statement, options.public_keys, text, document, signature_holds);
        !opened.ok()) {
        return fault(opened);
    }
    // Separate from the faults above: the statement could be read, but no signature holds. The run
    // ends before the record is parsed, so nothing from the payload is used, and the status is
    // kExitUnsound.
    if (!signature_holds) {
        if (options.json) {
            const std::string answer =
                json_text(unsigned_provenance_json(options.built_file, statement));
            std::fprintf(stdout, "%s\n", answer.c_str());
        }
        std::fprintf(stderr, "tsbinfo: %s: no signature holds for the given keys\n",
                     escape_text(statement).c_str());
        return kExitUnsound;
    }
    ProvenanceRecord record;
    // The parser's message does not name the file, so the line is built here and not by fault().
    if (InspectOutcome parsed = read_provenance_statement(document, record); !parsed.ok()) {
        std::fprintf(stderr, "tsbinfo: %s: %s\n", escape_text(statement).c_str(),
                     parsed.message.c_str());
        return kExitUsage;
    }
    // The statement was read before this point, so its path is still taken from the starting
    // directory; the recorded names are taken from the directory entered next.
    const std::string file = path_from_start(options.directory, options.built_file);
    if (InspectOutcome entered = enter_command_directory(options.directory); !entered.ok()) {
        return fault(entered);
    }
    ProvenanceCheck check;
    if (InspectOutcome checked = check_provenance(file, record, check); !checked.ok()) {
        return fault(checked);
    }
    const ProvenanceVerdict verdict = check.verdict();
    if (options.json) {
        // Left empty when no key was given, so the document can tell "not checked" from "holds".
        // It is never false here, because a signature that does not hold has already returned.
        const std::optional<bool> signed_holds =
            options.public_keys.empty() ? std::nullopt : std::optional<bool>(true);
        const std::string answer = json_text(
            provenance_check_json(options.built_file, statement, record, check, signed_holds));
        std::fprintf(stdout, "%s\n", answer.c_str());
    } else if (verdict == ProvenanceVerdict::Holds) {
        std::fprintf(stdout, "%s: made by the recorded command, every input as recorded\n",
                     escape_text(options.built_file).c_str());
    } else {
        // With unread inputs the command was not run, so there are no messages to pass on.
        if (verdict != ProvenanceVerdict::InputsUnread && !check.verify.compared) {
            // The command's own messages go to standard error.
            relay_command_messages(check.verify.command.out, stderr);
            relay_command_messages(check.verify.command.err, stderr);
        }
        print_check_lines(options.built_file, record, check);
    }
    switch (verdict) {
        case ProvenanceVerdict::Holds:
            return kExitSound;
        case ProvenanceVerdict::InputsUnread:
            // In text form print_check_lines has already printed these lines; with JSON it is not
            // called, so they are printed here.
            if (options.json) {
                for (const DependencyCheck& dependency : check.dependencies) {
                    if (dependency.state == DependencyState::Missing) {
                        print_unreadable(dependency);
                    }
                }
            }
            return kExitUsage;  // a recorded input cannot be read: no answer either way
        case ProvenanceVerdict::CommandFailed:
            std::fputs("tsbinfo: the recorded command failed\n", stderr);
            return kExitUsage;
        // Leaves the switch for the kExitUnsound below, the status for a check that was made and
        // did not hold.
        case ProvenanceVerdict::Differs:
            break;
    }
    return kExitUnsound;
}

}  // namespace

int run_provenance(const InspectorOptions& options) {
    return end_standard_output(provenance(options), RunMode::Comparison);
}

int run_provenance_check(const InspectorOptions& options) {
    // The check returns its status first; closing comes after, so a failed write can still raise
    // it.
    return end_standard_output(provenance_check(options), RunMode::Comparison);
}
