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
// command that makes it (its program word as the program's name, never a
// path of this host) and every file that command read, each with its
// SHA-256. Its keys are written in sorted order and hold nothing of the time
// or the host unless asked for (build times; paths given absolute), so that
// the same file, command and inputs give the same bytes.

inline constexpr char kStatementType[] = "https://in-toto.io/Statement/v1";
inline constexpr char kProvenancePredicateType[] = "https://slsa.dev/provenance/v1";
// What buildDefinition.externalParameters mean: run the command of "words"
// (whose bytes "words_hex" gives, word for word, and whose first word runs
// "program") in the folder of the dependencies' relative names.
inline constexpr char kProvenanceBuildType[] =
    "https://sensor-download-tools.invalid/tsbinfo/build/v1";
// The builder, the same for every version (runDetails.builder.version has it).
inline constexpr char kProvenanceBuilderId[] = "https://sensor-download-tools.invalid/tsbinfo";

// The source the inputs come from: a repository and the git commit of it.
struct ProvenanceSource {
    std::string uri;
    std::string git_commit;  // 40 or 64 lower-case hex digits
};

struct ProvenanceRecord {
    std::string subject;         // FILE as given
    std::string subject_sha256;  // 64 lower-case hex digits
    BuildProgram program = BuildProgram::Vendrak;
    std::vector<std::string> command;     // program word first
    std::vector<ReadInput> dependencies;  // path and sha256 of each
    std::vector<ProvenanceSource> sources;
    // internalParameters.SOURCE_DATE_EPOCH as given; empty when unset.
    std::string source_date_epoch;
    // runDetails.metadata's startedOn and finishedOn (RFC 3339); empty when
    // not recorded.
    std::string started_on;
    std::string finished_on;
};

// The statement of record. The command's first word is written as the name
// of its program.
nlohmann::json provenance_statement(const ProvenanceRecord& record);

// Whether text is a git commit: 40 or 64 lower-case hexadecimal digits.
bool is_git_commit(const std::string& text);

// Reads a stored statement, the document read once and strictly
// (read_strict_json, by open_signed_statement), into record. A Content fault
// with one line of why, naming the field (text from the document escaped),
// when it is not of the statement and predicate types above or of this build
// type, a field read has another type than the statement's, a text and its
// _hex twin disagree, or "program" is not the program the first word runs.
InspectOutcome read_provenance_statement(const nlohmann::json& statement,
                                         ProvenanceRecord& record);
