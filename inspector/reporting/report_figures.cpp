/*
 * Adds up the weights chunks of a model, splits a package's 1 MiB by use, and draws that split as
 * a bar of fixed width. package_fill gives the byte counts that fill_bar scales; no state is kept
 * between calls.
 */
#include "report_figures.h"

#include <algorithm>

#include "package_format.h"

WeightsFigures weights_figures(const TsbModel& model) {
    WeightsFigures figures;
    for (const PackageRecord& package : model.packages) {
        for (const ImageRecord& image : package.images) {
            if (image.chunk_index < 0) {
                continue;
            }
            if (figures.first == nullptr) {
                // Points into the model, so the result must not outlive it or a change to its
                // image lists. It stays null when there are no chunks.
                figures.first = &image;
            }
            ++figures.chunks;
            figures.bytes += image.data_length();
        }
    }
    return figures;
}

PackageFill package_fill(const PackageRecord& package) {
    PackageFill fill;
    for (const ImageRecord& image : package.images) {
        const uint64_t block = kImageHeaderSize + uint64_t{image.area_size};
        (image.fields.target_id == kWeightsTargetId ? fill.weights : fill.firmware) += block;
    }
    const uint64_t blocks = fill.firmware + fill.weights;
    // The counts are unsigned, so both differences are guarded against wrapping. A length of 1000
    // with blocks of 900 gives 100 for records and 1047576 free.
    fill.records = package.length > blocks ? package.length - blocks : 0;
    fill.free = package.length < kPackageMaxSize ? kPackageMaxSize - package.length : 0;
    return fill;
}

std::string fill_bar(const PackageFill& fill) {
    const uint64_t parts[3] = {fill.firmware, fill.weights, fill.free};
    const char marks[3] = {kFillFirmware, kFillWeights, kFillFree};
    const uint64_t total = parts[0] + parts[1] + parts[2];
    if (total == 0) {
        return std::string(kFillBarWidth, ' ');
    }
    // Largest remainder: each part's whole cells, then the cells left over to
    // the parts with the largest fractions.
    int cells[3] = {};
    uint64_t remainder[3] = {};
    int given = 0;
    for (int i = 0; i < 3; ++i) {
        cells[i] = static_cast<int>(parts[i] * kFillBarWidth / total);
        remainder[i] = parts[i] * kFillBarWidth % total;
        given += cells[i];
    }
    while (given < kFillBarWidth) {
        // At most two cells are left over. Three equal parts get 21 each, and the 64th goes to the
        // first, as max_element returns the first of equals; zeroing its remainder stops it
        // winning again.
        const int i = static_cast<int>(std::max_element(remainder, remainder + 3) - remainder);
        ++cells[i];
        remainder[i] = 0;
        ++given;
    }
    // A part that is not empty shows, taking its cell from the largest part.
    for (int i = 0; i < 3; ++i) {
        if (parts[i] > 0 && cells[i] == 0) {
            // The largest part has at least 22 cells, so it can spare one, and the sum stays
            // kFillBarWidth.
            const int largest = static_cast<int>(std::max_element(cells, cells + 3) - cells);
            --cells[largest];
            cells[i] = 1;
        }
    }
    std::string bar;
    for (int i = 0; i < 3; ++i) {
        bar.append(static_cast<size_t>(cells[i]), marks[i]);
    }
    return bar;
}
