/*
 * Turns a run's status into its verdict line and exit code; finish_run treats a null text from
 * run_status_verdict as success and any other as failure.
 */
#include "run_status.h"
#include "run_messages.h"

#include <cstdio>

const char* run_status_verdict(RunStatus status) {
    switch (status) {
        case RunStatus::Ok:
            return nullptr;
        case RunStatus::ParameterError:
            return "Parameter Error";
        case RunStatus::ParameterFileError:
            return "Parameter File Error";
        case RunStatus::DataError:
            return "Data Error";
        case RunStatus::InternalError:
            return "Internal Error";
    }
    // Reached only by a value outside the enumeration, such as 2, which thus counts as a failure.
    return "Internal Error";
}

int finish_run(RunStatus status) {
    const char* verdict = run_status_verdict(status);
    if (verdict == nullptr) {
        return 0;
    }
    run_say(MessageKind::Verdict, "%s\n", verdict);
    flush_run_output();
    return 1;
}
