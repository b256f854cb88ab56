#pragma once

#include <string>

// The names of the files an extraction stages that the rebuild commands use,
// and of what the commands write.
inline constexpr char kPackageFileName[] = "packages.lvq";
inline constexpr char kParameterFileName[] = "params.txt";
inline constexpr char kRebuiltPrefix[] = "rebuilt";
inline constexpr char kRebuiltFromPackagesName[] = "rebuilt_from_lvq.tsb";

// The shell command lines that rebuild a file from what was extracted into
// dir: Vendrak from the parameter file and images, Ostrel from the package
// file.
struct RebuildCommands {
    std::string vendrak;  // empty when not asked for
    std::string ostrel;
};

// have_network_info: the directory holds the file's network_info.txt; without
// it the commands take it from the shell variable NETWORK_INFO and refuse to
// run while it is unset. packet_version is Vendrak's -v word (empty: none).
RebuildCommands rebuild_commands(const std::string& dir, bool have_network_info, bool with_vendrak,
                                 const std::string& packet_version);
