#pragma once

#include <string>

// Whether text is an SPDX license expression as SPDX defines its syntax: a
// license id (MIT, GPL-2.0-only, Apache-2.0+) or reference
// (LicenseRef-NAME, DocumentRef-DOC:LicenseRef-NAME), an id WITH an
// exception, such expressions joined by AND and OR, and parentheses. The
// operators are upper case. Whether an id is on SPDX's list is not checked.
bool is_spdx_expression(const std::string& text);
