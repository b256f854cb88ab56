#pragma once

#include <vector>

#include "byte_source.h"
#include "register_expectation.h"
#include "tsb_model.h"

// Everything the check finds: the reader's problems and every broken invariant
// of what the packager and the converter write, sorted by byte offset.
struct CheckResult {
    std::vector<Problem> problems;
    RegisterExpectation registers;

    bool sound() const { return problems.empty(); }
};

void check_tsb(const ByteSource& source, const TsbModel& model, CheckResult& result);
