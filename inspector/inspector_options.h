#pragma once

#include <cstdio>
#include <string>

// The command line of tsbinfo.
struct InspectorOptions {
    bool check = false;
    bool json = false;
    bool extract = false;
    std::string extract_dir;
    bool force = false;  // --extract may replace existing files
    bool help = false;
    bool version = false;
    std::string file;
    // --diff A B: compare two files.
    bool diff = false;
    std::string diff_a;
    std::string diff_b;
};

// Reads the command line. Returns 0, or -1 with a one-line reason in error.
int parse_inspector_options(int argc, char** argv, InspectorOptions& options, std::string& error);

void print_inspector_usage(FILE* out);
void print_inspector_version(FILE* out);
