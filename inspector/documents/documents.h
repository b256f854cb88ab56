#pragma once

// The documents tsbinfo is handed to check (a provenance statement, a signed
// envelope and the statement inside it) as JSON read one way only: strictly
// (strict_json.h), once, and handed on as the value read, so that a check
// never reads the same bytes a second time or differently. Below signing
// (the envelope and its signatures) and verifying (the statement's fields);
// uses only reporting's UTF-8 rules and reading's InspectOutcome.

#include "strict_json.h"
