#pragma once

#include <string>

// Where the rebuild commands that --extract prints find Vendrak and Ostrel:
// beside the running tsbinfo (a build folder, or /usr/bin of an installed
// package) when they are there, so that the printed commands run as they
// stand, whatever PATH holds.

// The folder of the running executable (from /proc/self/exe), or "" when it
// cannot be found.
std::string executable_folder();

// The path of program in folder when an executable regular file of that name
// is there; otherwise the bare name, which the shell looks up in PATH.
std::string program_in_folder(const std::string& folder, const char* program);

// program_in_folder for the folder of the running executable.
std::string sibling_program(const char* program);
