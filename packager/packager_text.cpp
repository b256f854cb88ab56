/*
 * Hands the usage and version texts to run_say piece by piece, each tagged with its message kind;
 * the command-line reader calls these before ending a run early or refusing its words.
 */
#include "packager_options.h"

#include "run_messages.h"

void print_packager_usage() {
    run_say(MessageKind::Usage, "Usage: %s [option] parameter_file \n", kPackagerName);
    run_say(MessageKind::Usage, "\n");
    run_say(MessageKind::Usage, "Options:\n");
    run_say(MessageKind::Usage, "  -o OUTPUT PREFIX    Prefix for Output filename\n");
    run_say(MessageKind::Usage, "  -r FILE             Network information filename\n");
    run_say(MessageKind::Usage, "  -v VERSION          Packet version string\n");
    run_say(MessageKind::Usage, "  -V                  Display Packager Version\n");
    run_say(MessageKind::Usage, "  -h                  Display help message\n");
    run_say(MessageKind::Usage, "\n");
}

void print_packager_version() {
    // Each part is padded to two digits, so 1, 1, 1 prints as v01.01.01.
    run_say(MessageKind::Version, "%s version: v%02d.%02d.%02d\n", kPackagerName, kPackagerVersionMajor,
               kPackagerVersionMinor, kPackagerVersionPatch);
    run_say(MessageKind::Version, "\n");
}
