/*
 * Formats the sizes of a network's input and output tensors as single pieces of text without a
 * line end, for use inside a larger report.
 */
#include "tensor_text.h"

#include <cstdio>

#include "report_figures.h"

std::string input_tensor_text(const NetworkView& network) {
    char text[160];
    int length = std::snprintf(text, sizeof text, "%u x %u", network.width, network.height);
    // The buffer is far larger than the fixed words and the numbers need, so the length snprintf
    // returns is also the length it wrote.
    std::string result(text, static_cast<size_t>(length));
    if (network.aligned_width != network.width || network.aligned_height != network.height) {
        length = std::snprintf(text, sizeof text, " (aligned to %u x %u)", network.aligned_width,
                               network.aligned_height);
        result.append(text, static_cast<size_t>(length));
    }
    // format_name is joined as a string, so its length is not bound by the buffer.
    return result + ", format " + network.format_name + ", " + std::to_string(network.input_size) +
           " bytes";
}

std::string output_tensor_text(const OutputTensorView& output) {
    char text[160];
    const int length = std::snprintf(
        text, sizeof text, "dimension size %u, padding %u, %u byte%s per element, %u bytes",
        output.dim_size, output.padding, output.bytes_per_element, plural(output.bytes_per_element),
        output.size);
    return std::string(text, static_cast<size_t>(length));
}
