#pragma once

// The version of tsbinfo, as --version and the JSON document give it.
inline constexpr char kTsbinfoVersion[] = "v01.01.01";
