#pragma once

#include <string>

#include "register_expectation.h"

// A network's tensors in the words of the text report, which the bill of
// materials' model card repeats.

// "W x H[ (aligned to AW x AH)], format NAME, N bytes".
std::string input_tensor_text(const NetworkView& network);

// "dimension size D, padding P, B byte[s] per element, N bytes".
std::string output_tensor_text(const OutputTensorView& output);
