#pragma once

#include <string>
#include <vector>

#include "inspect_outcome.h"

// Where tsbinfo --html puts its page: standard output, or with -o PAGE the
// file PAGE through the file engine (replacement_output.h), whole or not at
// all. A page file that is one of the inputs is refused.

// Writes page to the file at output (when output_given) or to standard
// output. inputs are the files the page was made from ("-" is standard
// input and no file). Returns an Output fault, its message in tsbinfo's
// words, when the page cannot be written; then no file is left at output
// (an earlier file there is kept as it was).
InspectOutcome write_page(const std::string& page, bool output_given, const std::string& output,
                          const std::vector<std::string>& inputs);
