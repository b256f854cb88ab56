#include "tsb_provenance.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "run_inputs.h"
#include "text_escape.h"

namespace {

// The file compared (FILE): any size a regular file can have.
InspectOutcome hash_file(const std::string& path, std::string& hex) {
    InspectOutcome outcome = sha256_of_path(path, hex, UINT64_MAX);
    if (!outcome.ok()) {
        outcome.message = escape_text(path) + ": " + outcome.message;
    }
    return outcome;
}

// Runs command as verify_file does and learns what it read: the digests of
// the bytes in its input snapshot, which are the bytes the run used.
InspectOutcome verify_recording(const std::string& path, const std::vector<std::string>& command,
                                VerifyResult& result, std::vector<ReadInput>& inputs) {
    InspectOutcome outcome = verify_file(path, command, result);
    if (result.command.context) {
        InspectOutcome digested = digest_run_inputs(result.command.context->inputs, inputs);
        result.command.context.reset();  // its inputs are closed now
        if (outcome.ok()) {
            outcome = digested;
        }
    }
    return outcome;
}

}  // namespace

InspectOutcome make_provenance(const std::string& path, const std::vector<std::string>& command,
                               VerifyResult& result, ProvenanceRecord& record) {
    std::vector<ReadInput> inputs;
    InspectOutcome outcome = verify_recording(path, command, result, inputs);
    if (!outcome.ok() || !result.made_by_command()) {
        return outcome;
    }
    if (failed(hash_file(path, record.subject_sha256), outcome)) {
        return outcome;
    }
    for (const ReadInput& input : inputs) {
        if (input.sha256.empty()) {
            return machine_fault(escape_text(input.path) + ": cannot hash what the command read: " +
                                 std::strerror(input.error));
        }
    }
    record.subject = path;
    record.program = result.command.program;
    record.command = command;
    // The program, not where this host keeps it.
    record.command.front() = build_program_name(record.program);
    record.dependencies = std::move(inputs);
    return outcome_ok();
}

const char* dependency_state_name(DependencyState state) {
    switch (state) {
        case DependencyState::Same:
            return "same";
        case DependencyState::Differs:
            return "differs";
        case DependencyState::Missing:
            return "missing";
        case DependencyState::Unread:
            return "unread";
        case DependencyState::Unrecorded:
            return "unrecorded";
    }
    return "";
}

bool ProvenanceCheck::inputs_unreadable() const {
    return std::any_of(dependencies.begin(), dependencies.end(), [](const DependencyCheck& d) {
        return d.state == DependencyState::Missing;
    });
}

bool ProvenanceCheck::holds() const {
    return subject_matches && command_run && verify.made_by_command() &&
           std::all_of(dependencies.begin(), dependencies.end(),
                       [](const DependencyCheck& d) { return d.state == DependencyState::Same; });
}

bool ProvenanceCheck::inputs_differ() const {
    return !subject_matches ||
           std::any_of(dependencies.begin(), dependencies.end(),
                       [](const DependencyCheck& d) { return d.state != DependencyState::Same; });
}

ProvenanceVerdict ProvenanceCheck::verdict() const {
    if (holds()) {
        return ProvenanceVerdict::Holds;
    }
    if (inputs_unreadable()) {
        return ProvenanceVerdict::InputsUnread;
    }
    if (!verify.compared && !inputs_differ()) {
        return ProvenanceVerdict::CommandFailed;
    }
    return ProvenanceVerdict::Differs;
}

InspectOutcome check_provenance(const std::string& path, const ProvenanceRecord& record,
                                ProvenanceCheck& check) {
    InspectOutcome outcome;
    if (failed(hash_file(path, check.file_sha256), outcome)) {
        return outcome;
    }
    check.subject_matches = check.file_sha256 == record.subject_sha256;
    for (const ReadInput& recorded : record.dependencies) {
        DependencyCheck dependency;
        dependency.path = recorded.path;
        dependency.recorded_sha256 = recorded.sha256;
        InspectOutcome hashed = sha256_of_path(recorded.path, dependency.sha256);
        if (hashed.kind == FaultKind::Machine) {
            hashed.message = escape_text(recorded.path) + ": " + hashed.message;
            return hashed;
        }
        dependency.error = hashed.ok() ? "" : hashed.message;
        dependency.state = !hashed.ok()                           ? DependencyState::Missing
                           : dependency.sha256 == recorded.sha256 ? DependencyState::Same
                                                                  : DependencyState::Differs;
        check.dependencies.push_back(dependency);
    }
    if (check.inputs_unreadable()) {
        return outcome_ok();  // the command would meet the same paths: nothing to learn
    }
    check.command_run = true;
    std::vector<ReadInput> inputs;
    if (failed(verify_recording(path, record.command, check.verify, inputs), outcome)) {
        return outcome;
    }
    // What the command read is compared, not what the path names now: the
    // digest of each input it read is that of the bytes in its snapshot, so
    // that an input replaced during the run gives the version the command
    // used (or, rewritten in place, a command that fails: changed during the
    // run), never "same" beside an output made from other bytes.
    const bool finished = check.verify.command.exit_status == 0;
    for (DependencyCheck& dependency : check.dependencies) {
        const auto read = std::find_if(inputs.begin(), inputs.end(), [&](const ReadInput& input) {
            return input.path == dependency.path;
        });
        if (read != inputs.end() && !read->sha256.empty()) {
            dependency.sha256 = read->sha256;
            dependency.state = dependency.sha256 == dependency.recorded_sha256
                                   ? DependencyState::Same
                                   : DependencyState::Differs;
        } else if (read == inputs.end() && finished &&
                   dependency.state != DependencyState::Missing) {
            dependency.state = DependencyState::Unread;
        }
    }
    if (!finished) {
        return outcome_ok();  // it stopped early: what it did not read says nothing
    }
    for (const ReadInput& input : inputs) {
        const bool recorded =
            std::any_of(record.dependencies.begin(), record.dependencies.end(),
                        [&](const ReadInput& known) { return known.path == input.path; });
        if (!recorded) {
            DependencyCheck dependency;
            dependency.path = input.path;
            dependency.sha256 = input.sha256;
            dependency.state = DependencyState::Unrecorded;
            check.dependencies.push_back(dependency);
        }
    }
    return outcome_ok();
}
