#pragma once

#include <cstdint>

#include "package_format.h"
#include "package_planner.h"
#include "packager_options.h"
#include "parameter_file.h"
#include "replacement_output.h"
#include "run_status.h"

// How the weights are split over the packages: chunk i goes into package i + 1.
struct WeightChunkPlan {
    uint32_t count;                        // packages to build and write, 1 to 7
    uint32_t addresses[kMaxPackageCount];  // target_addr of each chunk
    uint32_t sizes[kMaxPackageCount];      // data bytes of each chunk, before pad bytes
    uint64_t offsets[kMaxPackageCount];    // where each chunk begins in the weights file
};

// Rejects a first package that leaves no room for a chunk header and end record.
RunStatus check_first_package(uint32_t first_package_length);

// check_first_package's status, without its message.
RunStatus first_package_status(uint32_t first_package_length);

// Weights bytes that fit into the first package after its firmware blocks.
uint32_t first_package_capacity(uint32_t first_package_length);

// Splits weights of size bytes, the first at target_addr, into chunks: the
// first fills what a first package of first_package_length bytes leaves (it
// must pass first_package_status), every later one a whole package. Returns
// 0, or -1 when they do not fit into kMaxPackageCount packages. Prints nothing.
int split_weights(uint64_t size, uint32_t first_package_length, uint32_t target_addr,
                  WeightChunkPlan& chunks);

// Splits the weights file of the plan's weights slot into chunks. The size
// found must be the one planning saw; a file that changed in between is
// refused, since the first package already counts its bytes. Weights that
// cannot be examined any more are left out, and the first package's image
// count is lowered to match.
RunStatus plan_weight_chunks(PackagePlan& plan, const ImageEntry* entries, WeightChunkPlan& chunks);

// Builds package number (1-based) in the plan's package buffer, reading its
// chunk from the weights file; length receives the package's length.
RunStatus build_package(uint32_t number, PackagePlan& plan, const ImageEntry* entries,
                        const WeightChunkPlan& chunks, uint64_t& length);

// Writes the built package (length bytes of the plan's package buffer)
// through the run's output, after what it already holds.
RunStatus write_built_package(const PackagePlan& plan, uint64_t length, RunOutput& output);

// build_package, then write_built_package.
RunStatus build_and_write_package(uint32_t number, PackagePlan& plan, const ImageEntry* entries,
                                  const WeightChunkPlan& chunks, RunOutput& output);

// The files the run reads, which its output must not be: the parameter file,
// the entry chosen for each target (sections the planning ignores are never
// opened) and the network information file.
RunInputs packaging_inputs(const PackagePlan& plan, const ImageEntry* entries,
                           const PackagerOptions& options);

// Checks the first package, splits the weights into chunks and completes the
// first package's header (its total_num becomes the number of packages the
// chunk plan builds).
RunStatus prepare_package_set(PackagePlan& plan, const ImageEntry* entries,
                              WeightChunkPlan& chunks);

// Builds and writes every package of the set through output, then appends
// the register trailer made from network_info_file. Opens nothing by the
// output's name: the caller hands in the output and commits or discards it.
RunStatus write_packages(PackagePlan& plan, const ImageEntry* entries,
                         const WeightChunkPlan& chunks, const char* network_info_file,
                         RunOutput& output);
