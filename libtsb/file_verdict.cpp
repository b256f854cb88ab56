#include "error_text.h"
#include "file_handle.h"

// The check's verdict and the digests of a handle's file, each worked out
// once per open by the same calls tsbinfo makes.

namespace {

// The entry at index of the check's problems or warnings (a member of the
// handle's check, so that the strings handed out live as long as it).
int problem_at(const tsb_file* file, std::vector<Problem> CheckResult::*list, size_t index,
               tsb_problem* info, const char* what, const char* call) {
    if (const int given = require_pointer(file, info, call, "info"); given != TSB_OK) {
        return given;
    }
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (!file->checked) {
        return fail(file, TSB_E_STATE, "the file has not been checked (tsb_check)");
    }
    const std::vector<Problem>& entries = file->check.*list;
    if (index >= entries.size()) {
        return fail(file, TSB_E_ARGUMENT,
                    std::string("no ") + what + " " + std::to_string(index + 1) + " (index " +
                        std::to_string(index) + "): the check found " +
                        std::to_string(entries.size()));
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

// Whether the digests of kind have been worked out, as a flag of choice;
// null for a kind that is not one.
bool* digested_flag(DigestChoice& choice, tsb_digest_kind kind) {
    switch (kind) {
        case TSB_DIGEST_FILE:
            return &choice.file;
        case TSB_DIGEST_PACKAGE_SET:
            return &choice.package_set;
        case TSB_DIGEST_PACKAGE:
            return &choice.packages;
        case TSB_DIGEST_IMAGE:
            return &choice.images;
        case TSB_DIGEST_WEIGHTS:
            return &choice.weights;
        case TSB_DIGEST_MEMBER:
            return &choice.members;
    }
    return nullptr;
}

// Moves the digests of kind from part, where they were just worked out.
void take_digests(TsbDigests& digests, TsbDigests& part, tsb_digest_kind kind) {
    switch (kind) {
        case TSB_DIGEST_FILE:
            digests.file = std::move(part.file);
            break;
        case TSB_DIGEST_PACKAGE_SET:
            digests.package_set = std::move(part.package_set);
            break;
        case TSB_DIGEST_PACKAGE:
            digests.packages = std::move(part.packages);
            break;
        case TSB_DIGEST_IMAGE:
            digests.images = std::move(part.images);
            break;
        case TSB_DIGEST_WEIGHTS:
            digests.weights = std::move(part.weights);
            break;
        case TSB_DIGEST_MEMBER:
            digests.members = std::move(part.members);
            break;
    }
}

// Why there is no digest of a part: it is not there, or tsbinfo gives none.
std::string absent_digest_text(tsb_digest_kind kind, size_t index, size_t sub) {
    const std::string package = "package " + std::to_string(index + 1);
    switch (kind) {
        case TSB_DIGEST_FILE:
            break;
        case TSB_DIGEST_PACKAGE_SET:
            return "no digest of the packages: they cannot all be read whole";
        case TSB_DIGEST_PACKAGE:
            return "no digest of " + package + ": there is no such package";
        case TSB_DIGEST_IMAGE:
            return "no digest of image " + std::to_string(sub + 1) + " of " + package +
                   ": there is no such image, or it is damaged";
        case TSB_DIGEST_WEIGHTS:
            return "no digest of the weights: there are none, or a chunk is damaged or missing";
        case TSB_DIGEST_MEMBER:
            return "no digest of member " + std::to_string(index + 1) +
                   ": there is no such member, or it cannot be read";
    }
    return "no digest of that part";
}

}  // namespace

int tsb_check(tsb_file* file, int* sound) {
    if (const int given = require_pointer(file, sound, "tsb_check", "sound"); given != TSB_OK) {
        return given;
    }
    *sound = 0;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    if (!file->checked) {
        file->check = CheckResult{};
        const InspectOutcome checked = check_tsb(file->input.source, file->model, file->check);
        if (!checked.ok()) {
            return read_failed(file, checked);
        }
        if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
            return unchanged;
        }
        file->checked = true;
    }
    *sound = file->check.sound() ? 1 : 0;
    return TSB_OK;
}

// Counts say nothing of a handle without a file and leave its message be.
size_t tsb_problem_count(const tsb_file* file) {
    return file != nullptr && file->open && file->checked ? file->check.problems.size() : 0;
}

int tsb_get_problem(const tsb_file* file, size_t problem, tsb_problem* info) {
    return problem_at(file, &CheckResult::problems, problem, info, "problem", "tsb_get_problem");
}

size_t tsb_warning_count(const tsb_file* file) {
    return file != nullptr && file->open && file->checked ? file->check.warnings.size() : 0;
}

int tsb_get_warning(const tsb_file* file, size_t warning, tsb_problem* info) {
    return problem_at(file, &CheckResult::warnings, warning, info, "warning", "tsb_get_warning");
}

int tsb_get_digest(tsb_file* file, tsb_digest_kind kind, size_t index, size_t sub,
                   const char** hex) {
    if (const int given = require_pointer(file, hex, "tsb_get_digest", "hex"); given != TSB_OK) {
        return given;
    }
    *hex = nullptr;
    if (const int open = require_open(file); open != TSB_OK) {
        return open;
    }
    bool* digested = digested_flag(file->digested, kind);
    if (digested == nullptr) {
        return fail(
            file, TSB_E_ARGUMENT,
            "tsb_get_digest: " + std::to_string(static_cast<int>(kind)) + " is no kind of digest",
            EINVAL);
    }
    // Each kind of digest is worked out at its first call: a caller that
    // wants the weights' digest pays one pass over the weights, not one over
    // every range the file's digests cover.
    if (!*digested) {
        DigestChoice choice{false, false, false, false, false, false};
        *digested_flag(choice, kind) = true;
        choice.helper_thread = file->helper_thread;
        TsbDigests part;
        // The caller's thread keeps its processors: only the library's own
        // lane thread is placed.
        const InspectOutcome digested_part =
            digest_tsb(file->input.source, file->model, part, CallerPinning::never, choice);
        if (!digested_part.ok()) {
            return read_failed(file, digested_part);
        }
        if (const int unchanged = require_unchanged(file); unchanged != TSB_OK) {
            return unchanged;
        }
        take_digests(file->digests, part, kind);
        *digested = true;
    }
    const std::string* digest = digest_of(file->digests, kind, index, sub);
    if (digest == nullptr || digest->empty()) {
        return fail(file, TSB_E_ABSENT, absent_digest_text(kind, index, sub));
    }
    *hex = digest->c_str();
    return TSB_OK;
}
