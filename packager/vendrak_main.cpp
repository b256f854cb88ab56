// Vendrak: packs firmware images and network weights into download packages,
// writes them word-reversed into one .tsb file and appends the register trailer.

#include "run_status.h"
#include "vendrak_steps.h"

int main(int argc, char* argv[]) {
    return finish_run(run_vendrak_steps(argc, argv));
}
