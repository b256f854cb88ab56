#pragma once

#include "inspector_options.h"

// tsbinfo --provenance FILE -- COMMAND: verifies FILE as --verify does; when
// COMMAND makes it, prints its provenance statement (an in-toto Statement v1
// of SLSA Provenance v1, one line of JSON) and returns 0; otherwise prints
// and returns what --verify does (--json: its document). SOURCE_DATE_EPOCH,
// when set, is recorded under internalParameters; --build-times records the
// run's real start and end; --source and --source-commit the source. With
// -C DIR the command runs in DIR. With --sign KEY (read before the command
// runs) the statement is printed in a DSSE envelope signed with KEY.
int run_provenance(const InspectorOptions& options);

// tsbinfo --verify FILE --provenance STATEMENT: checks the subject's digest
// against FILE and every dependency's against the file at its path now, then
// runs the recorded command and compares. Prints "FILE: made by the recorded
// command, every input as recorded" and returns 0, or one line per
// difference and returns 1 (--json: one document either way); returns 2 when
// STATEMENT cannot be read or is not a statement of tsbinfo's provenance,
// FILE or a recorded input cannot be read (one line each on standard error,
// and the command is not run), the command cannot run, or the machine fails.
// With -C DIR, the recorded names and the command are taken from DIR. A signed
// envelope is taken only with --key: its signature is checked first (none
// holding for the keys: one line, 1) and its payload is then read as a bare
// statement.
int run_provenance_check(const InspectorOptions& options);
