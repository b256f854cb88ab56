// Ostrel: converts a plain package file into a .tsb file: its words
// byte-reversed, followed by the register trailer.

#include "converter_command.h"
#include "run_status.h"
#include "standard_descriptors.h"

int main(int argc, char* argv[]) {
    // Before anything is opened: no file of the run may take their numbers.
    open_null_on_closed_standard_descriptors();
    return finish_run(run_ostrel_program(argc, argv));
}
