#pragma once

#include <string>
#include <vector>

#include "input_file.h"
#include "register_record.h"
#include "tsb.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// What a tsb_file handle holds: the open input (a file read by offset, or
// bytes held whole), the model the reader made of it, and what the check and
// the digests found, each made once and kept until the next open.
struct tsb_file {
    bool open = false;
    std::string shown;  // the input as messages name it
    InputFile input;
    TsbModel model;
    std::vector<RegisterRecord> registers;  // the whole records of the trailer's member
    bool checked = false;
    CheckResult check;
    DigestChoice digested{false, false, false, false, false, false};  // kinds worked out
    TsbDigests digests;
    mutable std::string error;  // the last failure's message (set by const calls too)
};

// Fails with TSB_E_ARGUMENT on a null handle and TSB_E_STATE when no file is
// open; TSB_OK otherwise.
int require_open(const tsb_file* file);

// Whether the input is still the file that was opened (TSB_E_CHANGED with
// the message otherwise), so that nothing is said of a file rewritten since.
int require_unchanged(tsb_file* file);
