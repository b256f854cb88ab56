#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tsb_digests.h"
#include "tsb_model.h"

// A CycloneDX 1.5 bill of materials of a .tsb or .lvq file (see the tsbinfo
// manual, SBOM DOCUMENT): the file itself as metadata.component, and as
// components each firmware image, the weights and the trailer members
// network_info.txt and vsr820_regs, each with the SHA-256 of the file that
// --extract writes for it (no hash where it writes none). Nothing in it
// depends on the time or the host: serialNumber is derived from the file's
// digest. A text field that is not valid UTF-8 holds its bytes as UTF-8 text
// (each invalid byte as U+FFFD), with the field's bytes in hexadecimal in a
// property "tsbinfo:KEY_hex" beside it. path names the file ("-": standard
// input); the document names it by its last component.
nlohmann::json sbom_document(const std::string& path, const TsbModel& model,
                             const TsbDigests& digests);

// The urn:uuid serial number derived from a file's SHA-256 (64 hexadecimal
// digits): its first 128 bits, with the version (5, name-based) and variant
// bits of RFC 4122 set.
std::string sbom_serial_number(const std::string& file_sha256);
