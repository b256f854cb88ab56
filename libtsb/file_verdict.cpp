#include "error_text.h"
#include "file_handle.h"

// The check's verdict and the digests of a handle's file, each worked out
// once per open by the same calls tsbinfo makes.

namespace {

// The entry at index of the check's problems or warnings (a member of the
// handle's check, so that the strings handed out live as long as it).
int problem_at(const tsb_file* file, std::vector<Problem> CheckResult::*list, size_t index,
               tsb_problem* info, const char* what) {
    if (info == nullptr) {
        return TSB_E_ARGUMENT;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (!file->checked) {
        return fail(file->error, TSB_E_STATE, "the file has not been checked (tsb_check)");
    }
    const std::vector<Problem>& entries = file->check.*list;
    if (index >= entries.size()) {
        return fail(file->error, TSB_E_ARGUMENT,
                    std::string("no ") + what + " " + std::to_string(index));
    }
    const Problem& problem = entries[index];
    *info = tsb_problem{problem.offset, problem.id, problem.message.c_str()};
    return TSB_OK;
}

const std::string* digest_of(const TsbDigests& digests, tsb_digest_kind kind, size_t index,
                             size_t sub) {
    switch (kind) {
        case TSB_DIGEST_FILE:
            return &digests.file;
        case TSB_DIGEST_PACKAGE_SET:
            return &digests.package_set;
        case TSB_DIGEST_PACKAGE:
            return index < digests.packages.size() ? &digests.packages[index] : nullptr;
        case TSB_DIGEST_IMAGE:
            return index < digests.images.size() && sub < digests.images[index].size()
                       ? &digests.images[index][sub]
                       : nullptr;
        case TSB_DIGEST_WEIGHTS:
            return &digests.weights;
        case TSB_DIGEST_MEMBER:
            return index < digests.members.size() ? &digests.members[index] : nullptr;
    }
    return nullptr;
}

}  // namespace

int tsb_check(tsb_file* file, int* sound) {
    if (sound == nullptr) {
        return TSB_E_ARGUMENT;
    }
    *sound = 0;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (!file->checked) {
        file->check = CheckResult{};
        const InspectOutcome checked = check_tsb(file->input.source, file->model, file->check);
        if (!checked.ok()) {
            return fail(file->error, code_of_fault(checked), file->shown + ": " + checked.message);
        }
        if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
            return unchanged;
        }
        file->checked = true;
    }
    *sound = file->check.sound() ? 1 : 0;
    return TSB_OK;
}

size_t tsb_problem_count(const tsb_file* file) {
    return require_open(file) == TSB_OK && file->checked ? file->check.problems.size() : 0;
}

int tsb_get_problem(const tsb_file* file, size_t problem, tsb_problem* info) {
    return problem_at(file, &CheckResult::problems, problem, info, "problem");
}

size_t tsb_warning_count(const tsb_file* file) {
    return require_open(file) == TSB_OK && file->checked ? file->check.warnings.size() : 0;
}

int tsb_get_warning(const tsb_file* file, size_t warning, tsb_problem* info) {
    return problem_at(file, &CheckResult::warnings, warning, info, "warning");
}

int tsb_get_digest(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                   const char** hex) {
    if (hex == nullptr) {
        return TSB_E_ARGUMENT;
    }
    *hex = nullptr;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (!file->digested) {
        file->digests = TsbDigests{};
        const InspectOutcome digested = digest_tsb(file->input.source, file->model, file->digests);
        if (!digested.ok()) {
            return fail(file->error, code_of_fault(digested),
                        file->shown + ": " + digested.message);
        }
        if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
            return unchanged;
        }
        file->digested = true;
    }
    const std::string* digest = digest_of(file->digests, kind, index, sub);
    if (digest == nullptr || digest->empty()) {
        return fail(file->error, TSB_E_ABSENT, "no digest of that part");
    }
    *hex = digest->c_str();
    return TSB_OK;
}
