#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

// The keys of a JSON document that tsbinfo prints, against the list of them
// in its manual page.

// Each key of the manual's section (".SH SECTION"): "PATH" -> "TYPE" or
// "TYPE or null", read from the ".B PATH" line after each ".TP" there (a "\-"
// read as "-") and the type that begins the line after it.
std::map<std::string, std::string> manual_keys(const std::string& section);

// Every key path of the document ("a[].b" for key b of each element of a)
// with the types its values have, added to found.
void collect_keys(const nlohmann::json& value, const std::string& path,
                  std::map<std::string, std::set<std::string>>& found);

// Records a test failure for each key found that the manual does not list,
// or with a type it does not give (null only where it says "or null"), and
// for each key it lists that no document had.
void expect_manual_keys(const std::map<std::string, std::set<std::string>>& found,
                        const std::map<std::string, std::string>& manual);
