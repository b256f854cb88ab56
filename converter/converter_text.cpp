/*
 * Sends the converter's usage and version texts through the run's messages, tagged by kind,
 * instead of printing them directly.
 */
#include "converter_options.h"

#include "run_messages.h"

void print_converter_usage() {
    run_say(MessageKind::Usage, "Usage: %s [option] network_lvq_file \n", kConverterName);
    run_say(MessageKind::Usage, "\n");
    run_say(MessageKind::Usage, "Options:\n");
    run_say(MessageKind::Usage, "  -o OUTPUT PREFIX    Path or filename for Output\n");
    run_say(MessageKind::Usage, "  -r FILE             Network information filename\n");
    run_say(MessageKind::Usage, "  -v                  Display tool Version\n");
    run_say(MessageKind::Usage, "  -h                  Display help message\n");
    run_say(MessageKind::Usage, "\n");
}

void print_converter_version() {
    // Each number is padded to two digits, so 1, 0, 0 gives "Ostrel version: v01.00.00".
    run_say(MessageKind::Version, "%s version: v%02d.%02d.%02d\n", kConverterName, kConverterVersionMajor,
               kConverterVersionMinor, kConverterVersionPatch);
    run_say(MessageKind::Version, "\n");
}
