#pragma once

#include <string>
#include <vector>

#include "inspect_outcome.h"
#include "signing_key.h"

// Provenance statements in signed DSSE envelopes: --provenance --sign KEY
// puts the statement it prints into one, and --verify --provenance takes an
// envelope in place of a bare statement, checked with the keys of --key
// before anything in its payload is read.

// The signer of --sign KEY (path empty: none, and key stays empty). Faults
// as read_private_key's.
InspectOutcome read_statement_signer(const std::string& path, SigningKey& key);

// With a signer: statement, the text of a provenance statement, becomes the
// text of an envelope of payload type application/vnd.in-toto+json, signed
// by key and carrying its keyid. Without one: statement stays as it is.
InspectOutcome seal_statement(const SigningKey& key, std::string& statement);

// The statement of text, the document read from the file named name: a bare
// statement is left as it is; an envelope is read, its signatures checked
// with the public keys in the files key_paths names, and, when one holds for
// one of them (the keyid is not trusted to pick it), text becomes its
// payload. holds says whether one held; when none does, text is left as it
// is and must not be read. Content faults naming name: the document is not
// strict JSON, is not an envelope of an in-toto statement, or is an envelope
// and no key was given, or a bare statement and keys were; faults of
// read_public_key otherwise.
InspectOutcome open_signed_statement(const std::string& name,
                                     const std::vector<std::string>& key_paths, std::string& text,
                                     bool& holds);
