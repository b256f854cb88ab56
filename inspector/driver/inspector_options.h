#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tsbinfo_version.h"

// What a tsbinfo command line asks for; the table of modes in
// inspector_options.cpp says which words choose each one, the operands it
// takes and the options it allows.
enum class InspectorMode {
    Files,            // FILE...: the report, --check, --json or --extract of each
    Diff,             // --diff FILE_A FILE_B
    Sbom,             // --sbom FILE
    Verify,           // --verify FILE -- COMMAND
    Plan,             // --plan -- COMMAND
    Provenance,       // --provenance FILE -- COMMAND: make a statement
    ProvenanceCheck,  // --verify FILE --provenance STATEMENT: check one
    Html,             // --html FILE: one self-contained HTML page of it
    HtmlDiff,         // --html --diff FILE_A FILE_B: one page of the two compared
};

// The command line of tsbinfo. Every text is empty when its option is not
// given (the parser refuses an empty value where it means something).
struct InspectorOptions {
    InspectorMode mode = InspectorMode::Files;
    bool help = false;
    bool version = false;
    bool check = false;
    bool json = false;
    // Files: every FILE operand, in order; --sbom and --html: its one FILE. "-" is
    // standard input.
    std::vector<std::string> files;
    // --extract DIR: the folder the parts of the one FILE are written into.
    std::string extract_dir;
    bool force = false;  // --extract may replace existing files
    // --target ID: --extract writes only the image of this target.
    std::optional<uint32_t> target;
    // --diff: the two files compared.
    std::string diff_a;
    std::string diff_b;
    // --sbom: what the bill of materials says that the file does not hold:
    // the file's name there (--name; else FILE's last path component), its
    // supplier and manufacturer (organisations' names) and licence (an SPDX
    // license expression).
    std::string sbom_name;
    std::string supplier;
    std::string manufacturer;
    std::string license;
    // --verify FILE, --provenance FILE: the file the command is to make.
    std::string built_file;
    // --verify FILE --provenance STATEMENT: the stored statement checked.
    std::string statement;
    // --verify, --plan and --provenance FILE: the command (a Vendrak or
    // Ostrel command line, program word first), the words after "--".
    std::vector<std::string> command;
    // -C DIR: the folder the command runs in, and the recorded dependencies'
    // relative names are read from; FILE and STATEMENT are still named from
    // the folder tsbinfo starts in.
    std::string directory;
    // --sign KEY: --provenance prints the statement in a DSSE envelope signed
    // with the private key in this file.
    std::string signing_key;
    // --key PUBLIC (repeatable): --verify --provenance takes a signed envelope
    // whose signature holds for one of the public keys in these files.
    std::vector<std::string> public_keys;
    // --source URI --source-commit SHA: the source --provenance records.
    std::string source_uri;
    std::string source_commit;
    // --build-times: --provenance records the real start and end of the run.
    bool build_times = false;
    // -o PAGE: --html writes its page to PAGE, whole or not at all, instead
    // of to standard output.
    std::optional<std::string> page_file;
};

// Reads the command line. Returns 0, or -1 with a one-line reason in error.
int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error);

void print_inspector_usage(FILE* out);
void print_inspector_version(FILE* out);
