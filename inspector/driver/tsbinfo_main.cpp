#include <cstdio>
#include <new>
#include <string>

#include "exit_status.h"
#include "inspector_options.h"
#include "inspector_run.h"
#include "standard_descriptors.h"
#include "tsb_diff_run.h"
#include "tsb_plan_run.h"
#include "tsb_provenance_run.h"
#include "tsb_verify_run.h"

namespace {

int run(int argc, char** argv) {
    InspectorOptions options;
    std::string error;
    if (parse_inspector_options(argc, argv, options, error) != 0) {
        std::fprintf(stderr, "tsbinfo: %s\nTry 'tsbinfo --help'.\n", error.c_str());
        return exit_status_of(FaultKind::Usage, RunMode::File);
    }
    if (options.help) {
        print_inspector_usage(stdout);
        return finish_output(kExitSound);
    }
    if (options.version) {
        print_inspector_version(stdout);
        return finish_output(kExitSound);
    }
    switch (options.mode) {
        case InspectorMode::Diff:
        case InspectorMode::HtmlDiff:
            return run_diff(options);
        case InspectorMode::Plan:
            return run_plan(options);
        case InspectorMode::ProvenanceCheck:
            return run_provenance_check(options);
        case InspectorMode::Provenance:
            return run_provenance(options);
        case InspectorMode::Verify:
            return run_verify(options);
        case InspectorMode::Files:
        case InspectorMode::Html:
        case InspectorMode::Sbom:
            break;
    }
    return run_inspector(options);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: no file of the run may take their numbers.
    open_null_on_closed_standard_descriptors();
    // The reader checks every large allocation itself; this only keeps a
    // small one that fails from ending the process with an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("tsbinfo: out of memory\n", stderr);
        return exit_status_of(FaultKind::Machine, RunMode::File);
    }
}
