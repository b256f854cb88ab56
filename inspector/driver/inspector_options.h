#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tsbinfo_version.h"

// The command line of tsbinfo.
struct InspectorOptions {
    bool check = false;
    bool json = false;
    bool extract = false;
    std::string extract_dir;
    bool force = false;  // --extract may replace existing files
    bool help = false;
    bool version = false;
    std::string file;  // the first of files
    // Every FILE argument, in order; "-" is standard input.
    std::vector<std::string> files;
    // --target ID: --extract writes only the image of this target.
    bool target = false;
    uint32_t target_id = 0;
    // --diff A B: compare two files.
    bool diff = false;
    std::string diff_a;
    std::string diff_b;
    // --verify FILE -- COMMAND: whether COMMAND (a Vendrak or Ostrel command
    // line, program word first) makes FILE.
    bool verify = false;
    std::string verify_file;
    std::vector<std::string> verify_command;
    // --sbom FILE: print a CycloneDX bill of materials of FILE.
    bool sbom = false;
    // What the bill of materials says that the file does not hold: the
    // file's name there (--name; else FILE's last path component), its
    // supplier and manufacturer (organisations' names) and licence (an SPDX
    // license expression). Empty: not given.
    std::string sbom_name;
    std::string supplier;
    std::string manufacturer;
    std::string license;
    // --plan -- COMMAND: the report of the file that COMMAND would make; the
    // command is in verify_command.
    bool plan = false;
    // --provenance FILE -- COMMAND: the provenance statement of FILE made by
    // COMMAND (in verify_command); with --verify FILE, --provenance STATEMENT
    // checks a stored statement instead.
    bool provenance = false;
    std::string provenance_file;  // FILE, or with --verify the STATEMENT
    // --sign KEY: --provenance prints the statement in a DSSE envelope signed
    // with the private key in KEY.
    std::string sign_key;
    // --key PUBLIC (repeatable): --verify --provenance takes a signed envelope
    // whose signature holds for one of these public keys.
    std::vector<std::string> verify_keys;
    // -C DIR: the folder the command of --verify, --plan and --provenance
    // runs in, and the recorded dependencies' relative names are read from;
    // FILE and STATEMENT are still named from the folder tsbinfo starts in.
    bool directory_given = false;
    std::string directory;
    // --source URI --source-commit SHA: the source --provenance records.
    std::string source_uri;
    std::string source_commit;
    // --build-times: --provenance records the real start and end of the run.
    bool build_times = false;
    // --html: one self-contained HTML page of FILE, or of FILE_A and FILE_B
    // with --diff; -o PAGE writes it to PAGE, whole or not at all, instead
    // of to standard output.
    bool html = false;
    bool output_given = false;
    std::string output;
};

// Reads the command line. Returns 0, or -1 with a one-line reason in error.
int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error);

void print_inspector_usage(FILE* out);
void print_inspector_version(FILE* out);
