#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network_info_texts.h"
#include "process_runner.h"
#include "test_files.h"
#include "tsb_packages.h"

// The usage text and version line exactly as the converter prints them, the
// 8-byte package used by most cases, and what it becomes in the output. Inline,
// so that constants of the test files built from them are initialised after.
inline const std::string kOstrelUsage =
    "Usage: Ostrel [option] network_lvq_file \n"
    "\n"
    "Options:\n"
    "  -o OUTPUT PREFIX    Path or filename for Output\n"
    "  -r FILE             Network information filename\n"
    "  -v                  Display tool Version\n"
    "  -h                  Display help message\n"
    "\n";
inline const std::string kOstrelVersion = "Ostrel version: v01.00.00\n\n";
inline const std::string kSmallPackage = "4649ABCD";
inline const std::string kSmallSwapped = "9464DCBA";

// Every test gets a fresh working directory holding the example network
// information file as "net.txt" and the small package as "in.lvq".
class OstrelTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Runs the real program in the working directory; args exclude the
    // program name, which is "Ostrel" unless given.
    ProcessResult run(const std::vector<std::string>& args, const std::string& name = "Ostrel");

    std::string at(const std::string& name) const { return dir.path(name); }

    // Checks that file holds swapped followed by a complete trailer built from
    // the example network information file, and nothing after it.
    void expect_converted(const std::string& file, const Bytes& swapped);

    TempDir dir;
    Bytes network_info;
};
