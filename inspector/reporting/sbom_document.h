#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"

// A CycloneDX 1.5 bill of materials of a .tsb or .lvq file (see the tsbinfo
// manual, SBOM DOCUMENT): the file itself as metadata.component, and as
// components each firmware image, the weights (with a model card giving the
// network's tensors) and the trailer members network_info.txt and
// vsr820_regs, each with the SHA-256 of the file that --extract writes for it
// (no hash where it writes none). compositions says whether the file could be
// read whole. The document is a function of the file's bytes and of origin
// alone, nothing of the host or the run: serialNumber is derived from the
// rest of the document. A text field that is not valid UTF-8 holds its bytes
// as UTF-8 text (each invalid byte as U+FFFD), with the field's bytes in
// hexadecimal in a property "tsbinfo:KEY_hex" beside it.

// What the document says that the file does not hold, each given by the one
// who asks for the document: tsbinfo guesses none of it.
struct SbomOrigin {
    std::string name;                  // metadata.component.name, as bytes
    std::optional<int64_t> timestamp;  // metadata.timestamp, seconds since 1970
    std::string supplier;              // an organisation's name; empty: not given
    std::string manufacturer;          // the same
    std::string license;               // an SPDX license expression; empty: not given
};

nlohmann::json sbom_document(const SbomOrigin& origin, const TsbModel& model,
                             const CheckResult& check, const TsbDigests& digests);

// The name a file has in the document when none is given: the last
// component of its path.
std::string sbom_file_name(const std::string& path);

// The urn:uuid serial number derived from the SHA-256 of a document's text
// (64 hexadecimal digits): its first 128 bits, with the version (5,
// name-based) and variant bits of RFC 4122 set.
std::string sbom_serial_number(const std::string& document_sha256);
