#pragma once

#include <cstdint>

#include "package_format.h"
#include "package_planner.h"
#include "packager_options.h"
#include "parameter_file.h"
#include "replacement_output.h"
#include "run_status.h"
#include "weight_split.h"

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
