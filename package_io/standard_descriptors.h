#pragma once

// Descriptors 0, 1 and 2 that a program was started without (`prog >&-`)
// would be taken by the next file it opens, and a message meant for standard
// error would then land in that file. Each program calls this first, before
// it opens anything.

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Returns
// a mask of those that were closed: bit n for descriptor n.
unsigned open_null_on_closed_standard_descriptors();

// The mask the first call returned (0 before it): which standard descriptors
// the program was started without.
unsigned standard_descriptors_closed_at_start();
