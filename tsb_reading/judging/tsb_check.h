#pragma once

#include <string>
#include <vector>

#include "byte_source.h"
#include "inspect_outcome.h"
#include "register_expectation.h"
#include "tsb_model.h"

// Everything the check finds: the reader's problems and every broken invariant
// of what the packager and the converter write, sorted by byte offset. A file
// is sound when its packages are well formed and its trailer is byte for byte
// the archive our trailer writer makes for the network_info.txt it carries:
// then the converter, run on the extracted package file and network_info.txt,
// writes the same file again.
struct CheckResult {
    std::vector<Problem> problems;
    // Findings that do not make the file unsound (values the packager itself
    // writes so, but the sensor does not take whole; a set without weights).
    // The report, --check and the JSON document all show this one list.
    std::vector<Problem> warnings;
    RegisterExpectation registers;
    // Empty when Vendrak, run on the extracted parameter file and images,
    // rebuilds the same package bytes; otherwise the first reason it would not.
    std::string layout_problem;

    bool sound() const { return problems.empty(); }
};

// The warning for a set without weights: the text report's weights line
// gives it as well.
inline constexpr char kNoWeightsWarning[] =
    "a set without network weights is usually a mistake; target_id in a parameter file is "
    "hexadecimal: \"target_id: 16\" is 0x16, the weights take 0x10";
inline constexpr char kNoWeightsWarningId[] = "weights.target_id_16";

// Checks the file read into model (which read_tsb read without a fault).
// Returns a Machine fault when the check could not be made for a reason that
// is not the file's content (no memory, an I/O error); the verdict in result
// then means nothing.
InspectOutcome check_tsb(const ByteSource& source, const TsbModel& model, CheckResult& result);
