#include "vendrak_steps.h"

#include "package_output.h"
#include "package_planner.h"
#include "packager_options.h"
#include "parameter_file.h"

RunStatus run_vendrak_steps(int argc, char* argv[]) {
    PackagerOptions options{};
    bool stop = false;
    RunStatus status = read_packager_options(argc, argv, options, stop);
    if (status != RunStatus::Ok || stop) {
        return status;
    }

    ImageEntryTable entries;
    status = read_parameter_file(options.parameter_file, entries);
    if (status != RunStatus::Ok) {
        return status;
    }

    PackagePlan plan{};
    status = plan_packages(entries.get(), options, plan);
    if (status != RunStatus::Ok) {
        return status;
    }
    return write_packages(plan, entries.get(), options);
}
