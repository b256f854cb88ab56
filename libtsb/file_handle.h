#pragma once

#include <string>
#include <vector>

#include "headroom.h"
#include "input_file.h"
#include "register_record.h"
#include "tsb.h"
#include "tsb_check.h"
#include "tsb_diff.h"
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
    Headroom headroom;  // of the checked file, once asked for
    bool headroom_made = false;
    // The last comparison with this file as side a.
    bool compared = false;
    std::vector<Difference> differences;
    SideDamage damage[2];
    // The caller's settings, kept across opens.
    uint64_t size_limit = kStandardInputLimit;  // bytes an input may hold
    int wait_ms = 10000;                        // for a non-blocking descriptor's bytes
    bool helper_thread = false;                 // digests may use a second thread
    mutable std::string error;     // the last failure's message (set by const calls too)
    mutable int error_number = 0;  // the errno behind it, 0 when the system refused nothing
};

// Keeps message (and the errno behind it) as the handle's last failure and
// returns code, so that a call can end with
//   return fail(file, TSB_E_ARGUMENT, "tsb_check: sound is null");
int fail(const tsb_file* file, int code, std::string message, int error_number = 0);

// The same for a fault of the reading layers: its code, message and errno.
int fail(const tsb_file* file, const InspectOutcome& fault);

// Fails with TSB_E_ARGUMENT, naming the call and its argument, when pointer
// is null.
int require_pointer(const tsb_file* file, const void* pointer, const char* call,
                    const char* argument);

// Fails with TSB_E_ARGUMENT on a null handle and TSB_E_STATE when no file is
// open; TSB_OK otherwise.
int require_open(const tsb_file* file);

// Whether the input is still the file that was opened (TSB_E_CHANGED with
// the message otherwise, and the file dropped from the handle), so that
// nothing is said of a file rewritten since.
int require_unchanged(tsb_file* file);

// The code of a step on the open file that failed with fault: TSB_E_CHANGED
// when the file changed meanwhile (a read that met the end of a file that
// has become shorter included), else the fault's own code, each with its
// message naming the file.
int read_failed(tsb_file* file, const InspectOutcome& fault);
