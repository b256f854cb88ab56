// Vendrak: packs firmware images and network weights into download packages,
// writes them word-reversed into one .tsb file and appends the register trailer.

#include "run_status.h"
#include "standard_descriptors.h"
#include "packager_command.h"

int main(int argc, char* argv[]) {
    // Before anything is opened: no file of the run may take their numbers.
    open_null_on_closed_standard_descriptors();
    return finish_run(run_vendrak_steps(argc, argv));
}
