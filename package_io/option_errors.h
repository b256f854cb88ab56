#pragma once

#include <getopt.h>

// The parser's own reports on a bad option, as the C library's getopt_long
// words them when it prints them itself. The programs parse with opterr = 0
// and hand these lines to the run's message sink (run_messages.h), so that a
// run in-process collects them too.

// Reports the option that getopt_long has just refused (it returned '?'):
// argv, option_string and long_options are those the parser was given.
void report_option_error(char* const argv[], const char* option_string, const option* long_options);
