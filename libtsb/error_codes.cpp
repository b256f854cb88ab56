/*
 * Translates the tool's own faults and run statuses into the public codes of the library and gives
 * each code a text. code_of_fault serves inspection outcomes and code_of_status serves builds,
 * while fail stores a specific message next to the code it returns. tsb_strerror needs no handle
 * and describes the code alone.
 */
#include "tsb.h"

#include <cerrno>
#include <utility>

#include "error_text.h"

const char* tsb_version(void) {
    return kLibraryVersion;
}

int tsb_version_number(void) {
    return TSB_VERSION_NUMBER;
}

const char* tsb_strerror(int code) {
    switch (code) {
        case TSB_OK:
            return "no error";
        case TSB_E_ARGUMENT:
            return "invalid argument";
        case TSB_E_INPUT:
            return "the input cannot be used";
        case TSB_E_IO:
            return "input/output error";
        case TSB_E_NOMEM:
            return "out of memory";
        case TSB_E_STATE:
            return "the handle is not ready for this call";
        case TSB_E_ABSENT:
            return "the file has no such part";
        case TSB_E_DAMAGED:
            return "the part is damaged";
        case TSB_E_SPACE:
            return "the buffer is too small";
        case TSB_E_CHANGED:
            return "the file changed while it was read";
        case TSB_E_PARAMETER:
            return run_status_verdict(RunStatus::ParameterError);
        case TSB_E_PARAMETER_FILE:
            return run_status_verdict(RunStatus::ParameterFileError);
        case TSB_E_DATA:
            return run_status_verdict(RunStatus::DataError);
        case TSB_E_INTERNAL:
            return run_status_verdict(RunStatus::InternalError);
        // The code is a plain int from the caller, so a value outside the list must still get a
        // text.
        default:
            return "unknown error";
    }
}

int code_of_fault(const InspectOutcome& fault) {
    switch (fault.kind) {
        case FaultKind::None:
            return TSB_OK;
        case FaultKind::Input:
            return TSB_E_INPUT;
        case FaultKind::Usage:
            return TSB_E_ARGUMENT;
        case FaultKind::Content:
            return TSB_E_ABSENT;
        case FaultKind::Output:
            return TSB_E_IO;
        // Split by errno below: ENOMEM gives TSB_E_NOMEM, another number such as EIO gives
        // TSB_E_IO.
        case FaultKind::Machine:
            break;
    }
    return fault.error_number == ENOMEM ? TSB_E_NOMEM : TSB_E_IO;
}

int code_of_status(RunStatus status) {
    switch (status) {
        case RunStatus::Ok:
            return TSB_OK;
        case RunStatus::ParameterError:
            return TSB_E_PARAMETER;
        case RunStatus::ParameterFileError:
            return TSB_E_PARAMETER_FILE;
        case RunStatus::DataError:
            return TSB_E_DATA;
        case RunStatus::InternalError:
            break;
    }
    // InternalError and a value outside the enumeration both end here.
    return TSB_E_INTERNAL;
}

// Returns code unchanged, so a caller can record the reason and leave in one statement. The former
// text in slot is lost.
int fail(std::string& slot, int code, std::string message) {
    slot = std::move(message);
    return code;
}
