#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tsb_provenance.h"

// The answer of tsbinfo --verify FILE --provenance STATEMENT as one JSON
// document: {"schema", "tsbinfo_version", "file", "statement",
// "made_by_recorded_command": bool (every check holds), "signature_holds":
// true when an envelope's signature held, null for a bare statement, "subject": {"sha256",
// "recorded_sha256", "matches"}, "dependencies": [{"name", "state",
// "sha256", "recorded_sha256", "error"}], "sources": [{"uri", "gitCommit"}]
// as recorded, and "damaged", "differences" and "command" (null when a
// recorded input cannot be read and the command is not run)
// as the --verify document has them}. Texts have their bytes beside
// them under the key with "_hex"; see the manual's PROVENANCE CHECK DOCUMENT.
nlohmann::json provenance_check_json(const std::string& path, const std::string& statement,
                                     const ProvenanceRecord& record, const ProvenanceCheck& check,
                                     std::optional<bool> signature_holds);

// The same document when no signature of the envelope STATEMENT holds for
// the keys given: nothing of its payload was read, so "signature_holds" and
// "made_by_recorded_command" are false, "subject", "damaged" and "command"
// null, and the lists empty.
nlohmann::json unsigned_provenance_json(const std::string& path, const std::string& statement);
