#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "build_command.h"
#include "inspect_outcome.h"
#include "run_inputs.h"

// The provenance statement of tsbinfo --provenance: an in-toto Statement v1
// whose predicate is SLSA Provenance v1, naming a file, the Vendrak or Ostrel
// command that makes it and every file that command read, each with its
// SHA-256. Its keys are written in sorted order and hold nothing of the time
// or the host unless a build time is given, so that the same file, command and
// inputs give the same bytes.

inline constexpr char kStatementType[] = "https://in-toto.io/Statement/v1";
inline constexpr char kProvenancePredicateType[] = "https://slsa.dev/provenance/v1";
// What buildDefinition.externalParameters mean: the command line of Vendrak
// or Ostrel, run in the folder of the dependencies' relative paths.
inline constexpr char kProvenanceBuildType[] =
    "https://sensor-download-tools.invalid/tsbinfo/build/v1";
inline constexpr char kProvenanceBuilderId[] = "https://sensor-download-tools.invalid/tsbinfo";

struct ProvenanceRecord {
    std::string subject;         // FILE as given
    std::string subject_sha256;  // 64 lower-case hex digits
    BuildProgram program = BuildProgram::Vendrak;
    std::vector<std::string> command;     // program word first
    std::vector<ReadInput> dependencies;  // path and sha256 of each
};

// The statement; startedOn and finishedOn (both the time given, in RFC 3339)
// only when build_time is set.
nlohmann::json provenance_statement(const ProvenanceRecord& record,
                                    std::optional<int64_t> build_time);

// Reads a stored statement. A Content fault, with why, when it is not JSON,
// not of the statement and predicate types above, not of this build type, or
// lacks what verifying needs.
InspectOutcome read_provenance_statement(const std::string& text, ProvenanceRecord& record);
