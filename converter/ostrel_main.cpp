// Ostrel: converts a plain package file into a .tsb file: its words
// byte-reversed, followed by the register trailer.

#include "ostrel_run.h"
#include "run_status.h"

int main(int argc, char* argv[]) {
    return finish_run(run_ostrel(argc, argv));
}
