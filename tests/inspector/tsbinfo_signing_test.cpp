// tsbinfo --provenance --sign KEY and --verify --provenance ENVELOPE --key
// PUBLIC, run as processes on the README's example set, with keys that
// openssl genpkey makes. Interop both ways: what tsbinfo signs checks with
// openssl over a pre-authentication encoding the shell builds with printf,
// and what openssl signs that way checks in tsbinfo. Then one row per change
// of an envelope or a key, with its exit status and its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base64_text.h"
#include "dsse_envelope.h"
#include "tsb_sets.h"

namespace {

using nlohmann::json;

// Runs tsbinfo and openssl as separate processes over files in one temporary directory and
// compares exit statuses and whole output texts. The fixture builds the example set, its bare
// statement and the keys once. The tests then sign through make_statement and check through check,
// while pae_script lets the shell rebuild the signed bytes without tsbinfo's code. Scratch names
// such as payload.bin, sig.bin, pae.bin and e.json are shared and overwritten, so a test writes
// the scratch files it needs before reading them. The last test needs no process and calls the
// encoding and base64 functions directly.
constexpr char kType[] = "application/vnd.in-toto+json";
constexpr char kMadeLine[] = "network.tsb: made by the recorded command, every input as recorded\n";

// A bash script in dir, stopping at the first failing command.
ProcessResult shell(const std::string& dir, const std::string& script) {
    // The options in front make a failing command, an unset variable or a failure early in a pipe
    // end the script with a nonzero status, which callers read from exit_status. The word "bash"
    // in the list is the program's own name (argv[0]), not an argument.
    return run_process("/bin/bash", {"bash", "-c", "set -euo pipefail\n" + script}, dir);
}

// tsbinfo --provenance network.tsb [--sign KEY] -- the example's command.
ProcessResult make_statement(const std::string& dir, const std::string& key) {
    std::vector<std::string> args = {"--provenance", "network.tsb"};
    // An empty key means a bare statement, so this helper cannot pass an empty value to --sign.
    // The test of option misuse builds that command line itself.
    if (!key.empty()) {
        args.insert(args.end(), {"--sign", key});
    }
    // Words after "--" belong to the recorded command, so --sign has to be added before this
    // point.
    args.push_back("--");
    args.insert(args.end(), kExampleCommand.begin(), kExampleCommand.end());
    return run_tsbinfo(args, dir);
}

// tsbinfo --verify network.tsb --provenance document, with --key for each of
// keys (and --json when asked), killed after a time no check needs: a check
// whose work is not bounded fails the test instead of stalling it.
ProcessResult check(const std::string& dir, const std::string& document,
                    const std::vector<std::string>& keys, bool json_document = false) {
    // Unlike the list for run_tsbinfo, this one starts with the program's own name, because
    // run_process_limited gets the full argument vector.
    std::vector<std::string> args = {"tsbinfo", "--verify", "network.tsb", "--provenance",
                                     document};
    for (const std::string& key : keys) {
        args.insert(args.end(), {"--key", key});
    }
    if (json_document) {
        args.push_back("--json");
    }
    const ProcessResult result = run_process_limited(TSBINFO_BIN, args, dir, {}, 120);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a result.
    EXPECT_FALSE(result.timed_out) << "tsbinfo did not end within 120 s";
    return result;
}

// The example built once, its bare statement as statement.json, and keys
// from openssl genpkey in keys/: NAME.pem private, NAME.pub public.
class SigningTest : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. The set has to be built before make_statement
    // runs, since the recorded command and the statement are about network.tsb.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        build_example(*dir_, example_params());
        const ProcessResult bare = make_statement(root(), "");
        ASSERT_EQ(bare.exit_status, 0) << bare.err;
        // Stored as printed, with the newline at its end. A signed payload lacks that newline, so
        // tests that compare or sign the statement add or drop one byte.
        write_text(path("statement.json"), bare.out);
        // ec.pem comes from ecparam so that the older "EC PRIVATE KEY" form is covered beside the
        // "PRIVATE KEY" form that genpkey writes. locked.pem is left out of the loop because
        // reading it needs a passphrase, so it has no .pub file. ring.pub holds two keys, with the
        // one that signs most envelopes second.
        const ProcessResult keys = shell(root(), R"(
mkdir keys && cd keys
openssl genpkey -algorithm ed25519 -out ed.pem
openssl genpkey -algorithm ed25519 -out ed2.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.pem
openssl ecparam -genkey -name prime256v1 -out ec.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out p384.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null
openssl genpkey -algorithm ed25519 -aes-256-cbc -pass pass:secret -out locked.pem
for key in ed ed2 p256 ec p384 rsa; do openssl pkey -in $key.pem -pubout -out $key.pub; done
cat ed2.pub ed.pub >ring.pub
)");
        ASSERT_EQ(keys.exit_status, 0) << keys.err;
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static const std::string& root() { return dir_->root; }
    static std::string path(const std::string& name) { return dir_->path(name); }

    // An envelope signed by tsbinfo with keys/NAME.pem, written to NAME.env.
    static json signed_envelope(const std::string& name) {
        // The file keeps the exact bytes tsbinfo printed, while the returned value is the parsed
        // form, which a test can change and print again. Each call replaces NAME.env. Standard
        // error must stay empty, so a warning while signing fails the caller.
        const ProcessResult made = make_statement(root(), "keys/" + name + ".pem");
        EXPECT_EQ(made.exit_status, 0) << made.err;
        EXPECT_EQ(made.err, "");
        write_text(path(name + ".env"), made.out);
        return json::parse(made.out);
    }

    // Shared by the tests of the suite and static because SetUpTestSuite runs without a test
    // object. Files made there, such as statement.json and the keys, must be left unchanged by the
    // tests, as later ones read them again.
    static std::unique_ptr<TempDir> dir_;
};

std::unique_ptr<TempDir> SigningTest::dir_;

// The pre-authentication encoding of the payload in payload.bin with type,
// into pae.bin, built in the shell alone.
std::string pae_script(const std::string& type) {
    // For the payload {} and the in-toto type this writes "DSSEv1 28 application/vnd.in-toto+json
    // 2 {}". Reading payload.bin through "<" makes wc print the number without a file name. The
    // payload is appended with cat because a shell variable cannot hold a NUL and $(...) drops
    // trailing newlines. The first command truncates pae.bin, so the order matters. The variable
    // type stays set for later lines of the same script, and the value must hold no single quote.
    return "type='" + type +
           "'\nprintf 'DSSEv1 %s %s %s ' \"${#type}\" \"$type\" \"$(wc -c <payload.bin)\" "
           ">pae.bin\ncat payload.bin >>pae.bin\n";
}

// For each key, takes the envelope apart with shell tools, rebuilds the signed bytes from the
// decoded payload and lets openssl judge the signature. Only then does tsbinfo check its own
// envelope, so a mistake shared by its signing and checking code would still show.
TEST_F(SigningTest, EnvelopesTsbinfoSignsCheckWithOpensslOverPaeBuiltApart) {
    struct Row {
        const char* key;
        const char* openssl_check;  // of sig.bin over pae.bin with keys/KEY.pub
    };
    // Ed25519 signs the message itself, so its row names no digest, while both P-256 rows name
    // SHA-256. The two EC rows use different openssl commands, and both expect the ECDSA signature
    // in DER form.
    const Row rows[] = {
        {"ed",
         "openssl pkeyutl -verify -pubin -inkey keys/ed.pub -rawin -in pae.bin "
         "-sigfile sig.bin"},
        {"p256", "openssl dgst -sha256 -verify keys/p256.pub -signature sig.bin pae.bin"},
        {"ec",
         "openssl pkeyutl -verify -pubin -inkey keys/ec.pub -rawin -digest sha256 "
         "-in pae.bin -sigfile sig.bin"},
    };
    const std::string statement = file_text(path("statement.json"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const json envelope = signed_envelope(row.key);
        // The exact sizes catch an extra field in the envelope or in its signature. They are fatal
        // where the code goes on to index, since reading a missing member of a const json value is
        // undefined.
        ASSERT_EQ(envelope.size(), 3u) << envelope;
        EXPECT_EQ(envelope["payloadType"], kType);
        ASSERT_EQ(envelope["signatures"].size(), 1u);
        const json& signature = envelope["signatures"][0];
        EXPECT_EQ(signature.size(), 2u) << signature;
        write_text(path("payload.b64"), envelope["payload"].get<std::string>());
        write_text(path("sig.b64"), signature["sig"].get<std::string>());

        // The key id: SHA-256 of the public key as DER SubjectPublicKeyInfo.
        const ProcessResult keyid =
            shell(root(), std::string("openssl pkey -pubin -in keys/") + row.key +
                              ".pub -outform DER | sha256sum | cut -c1-64");
        EXPECT_EQ(signature["keyid"].get<std::string>() + "\n", keyid.out);

        // payload.bin must be decoded before the encoding is built from it. The openssl check
        // comes last, so its status becomes the status of the script.
        const ProcessResult verified =
            shell(root(), "base64 -d payload.b64 >payload.bin\nbase64 -d sig.b64 >sig.bin\n" +
                              pae_script(kType) + row.openssl_check);
        EXPECT_EQ(verified.exit_status, 0) << verified.out << verified.err;
        // pkeyutl and dgst word their success messages differently, and "Verified" is the part
        // they share.
        EXPECT_NE(verified.out.find("Verified"), std::string::npos) << verified.out;
        // The payload is the statement as printed bare, byte for byte.
        EXPECT_EQ(file_text(path("payload.bin")) + "\n", statement);
        // The type is signed too: another type in the encoding fails.
        const ProcessResult other =
            shell(root(), pae_script("application/json") + row.openssl_check);
        EXPECT_NE(other.exit_status, 0) << other.out;

        // The second key would hold, so status 2 rather than 0 shows that the missing first file
        // ends the check before a verdict.
        const ProcessResult checked =
            check(root(), std::string(row.key) + ".env",
                  {"keys/rsa.pub.none", "keys/" + std::string(row.key) + ".pub"});
        EXPECT_EQ(checked.exit_status, 2) << "an unreadable key stops the check";
        // ed2.pub does not hold for these envelopes. Status 0 shows that one matching key is
        // enough and that a key that fails, even one of another type, is passed over.
        const ProcessResult holds =
            check(root(), std::string(row.key) + ".env",
                  {"keys/ed2.pub", "keys/" + std::string(row.key) + ".pub"});
        EXPECT_EQ(holds.exit_status, 0) << holds.err;
        EXPECT_EQ(holds.out, kMadeLine);
        EXPECT_EQ(holds.err, "");
    }
    // Ed25519 signatures are deterministic: the same envelope twice.
    EXPECT_EQ(make_statement(root(), "keys/ed.pem").out, file_text(path("ed.env")));
}

// The envelope is written by printf, with other spacing than a JSON library's compact form and
// with no keyid, so checking must depend neither on the layout of the envelope nor on that field.
TEST_F(SigningTest, EnvelopesOpensslSignsOverPaeBuiltApartCheckInTsbinfo) {
    struct Row {
        const char* name;
        const char* openssl_sign;  // sig.bin over pae.bin
        const char* encode;        // base64 of standard input, as the envelope carries it
        const char* key;
    };
    // The last row repeats the Ed25519 signature but turns "/" and "+" into "_" and "-" and drops
    // the "=" padding, for the payload and the signature alike. In all rows -w0 keeps base64 on
    // one line, as a raw newline inside a JSON string would be invalid.
    const Row rows[] = {
        {"Ed25519", "openssl pkeyutl -sign -inkey keys/ed.pem -rawin -in pae.bin -out sig.bin",
         "base64 -w0", "keys/ed.pub"},
        {"P-256 by dgst", "openssl dgst -sha256 -sign keys/p256.pem -out sig.bin pae.bin",
         "base64 -w0", "keys/p256.pub"},
        {"P-256 by pkeyutl",
         "openssl pkeyutl -sign -inkey keys/p256.pem -rawin -digest sha256 -in pae.bin "
         "-out sig.bin",
         "base64 -w0", "keys/p256.pub"},
        {"URL-safe base64 without padding",
         "openssl pkeyutl -sign -inkey keys/ed.pem -rawin -in pae.bin -out sig.bin",
         "base64 -w0 | tr '/+' '_-' | tr -d =", "keys/ed.pub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The steps depend on each other: head drops the final newline of the statement,
        // pae_script reads the resulting payload.bin and sets $type, openssl signs pae.bin, and
        // printf joins the parts. The shell function encode lets one row choose the base64 form
        // for both fields.
        const std::string script =
            std::string("encode() { ") + row.encode + "; }\n" +
            "head -c -1 statement.json >payload.bin\n" + pae_script(kType) + row.openssl_sign +
            "\nprintf '{\"payloadType\": \"%s\", \"payload\": \"%s\", \"signatures\": "
            "[{\"sig\": \"%s\"}]}\\n' \"$type\" \"$(encode <payload.bin)\" "
            "\"$(encode <sig.bin)\" >openssl.env\n";
        const ProcessResult made = shell(root(), script);
        ASSERT_EQ(made.exit_status, 0) << made.err;
        const ProcessResult checked = check(root(), "openssl.env", {row.key});
        EXPECT_EQ(checked.exit_status, 0) << checked.err;
        EXPECT_EQ(checked.out, kMadeLine);
        EXPECT_EQ(checked.err, "");
    }
}

// One change of an envelope or of the keys per row: its status and its line.
TEST_F(SigningTest, EachChangeOfTheEnvelopeOrTheKeysHasItsStatusAndLine) {
    const json good = signed_envelope("ed");
    // The payload and the signature are decoded so that rows can change raw bytes and encode them
    // again. The result is still valid base64, so such a row reaches the signature check (status
    // 1) instead of being refused as malformed (status 2).
    std::string statement;
    ASSERT_TRUE(bytes_of_base64(good["payload"].get<std::string>(), statement));
    std::string signature;
    ASSERT_TRUE(bytes_of_base64(good["signatures"][0]["sig"].get<std::string>(), signature));

    // Works on a copy, so good stays as signed for the other rows. The copy is printed in compact
    // form, which differs from the bytes tsbinfo wrote, but the signature covers the decoded
    // payload and the type, not the JSON around them.
    auto changed = [&](const std::function<void(json&)>& change) {
        json envelope = good;
        change(envelope);
        return envelope.dump();
    };
    std::string evil = statement;
    // The replacement has the same nine characters in length, so the payload length in the signed
    // encoding stays equal and only the content differs. The statement must contain EXAMPLE-1, or
    // replace throws for a position past the end.
    evil.replace(evil.find("EXAMPLE-1"), 9, "EXAMPLE-2");
    std::string flipped = signature;
    // One bit changes and the length stays the same, so the signature is still well formed and
    // fails only when it is checked against the key.
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    // Signing with the second key is used here only to learn its key id.
    const std::string other_keyid =
        json::parse(make_statement(root(), "keys/ed2.pem").out)["signatures"][0]["keyid"];

    const std::string none = "tsbinfo: e.json: no signature holds for the given keys\n";
    // The limits: 16 signatures, 16 keys, 1 MiB; the one that holds last.
    const json wrong = json::object({{"keyid", ""}, {"sig", base64_text(flipped)}});
    // Puts failing signatures in front until the list has count entries, so the one that holds
    // stays last. For 16 that is 15 failing ones and then the good one; for 17 it is 16 and the
    // good one.
    const auto signatures = [&](size_t count) {
        return changed([&](json& e) {
            while (e["signatures"].size() < count) {
                e["signatures"].insert(e["signatures"].begin(), wrong);
            }
        });
    };
    // Fifteen copies of a key that does not hold, then the one that does. With signatures(16) the
    // only pair that holds out of 256 is the last signature with the last key, so a check that
    // gave up early would fail the row.
    std::vector<std::string> sixteen_keys(15, "keys/ed2.pub");
    sixteen_keys.push_back("keys/ed.pub");
    std::vector<std::string> seventeen_keys = sixteen_keys;
    // The holding key is still in the list, so the refusal comes from the count of 17 alone.
    seventeen_keys.insert(seventeen_keys.begin(), "keys/p256.pub");
    // Spaces after a JSON value are allowed, so padding to exactly 1048576 bytes keeps the
    // envelope valid, and one more space makes only the size wrong. The unpadded envelope must be
    // smaller than the limit, or the subtraction wraps around.
    const std::string at_size_limit = good.dump() + std::string((1u << 20) - good.dump().size(), ' ');
    // The length is given because a string built from the bare literal would end at the leading
    // NUL and be empty. It counts that NUL and the 16 characters of the small document after it.
    const std::string nul_then = std::string("\0{\"_type\":\"evil\"}", 17);
    struct Row {
        const char* name;
        std::string envelope;  // "" for statement.json, as it is
        std::vector<std::string> keys;
        int status;
        std::string err;  // with the made line on standard output for status 0
    };
    // Status 0 means a signature holds and the file matches, 1 that no signature holds, and 2 that
    // the check could not be made. Positions in messages count from 0, so the first byte after the
    // envelope stands at good.dump().size(). In the bad base64 rows, "e30=!" has a character after
    // the padding and "AB C=" has a space inside. "payload twice" puts a second payload before the
    // original text, whose opening brace substr(1) removes.
    const std::vector<Row> rows = {
        {"as signed", good.dump(), {"keys/ed.pub"}, 0, ""},
        {"changed payload",
         changed([&](json& e) { e["payload"] = base64_text(evil); }),
         {"keys/ed.pub"},
         1,
         none},
        {"changed signature",
         changed([&](json& e) { e["signatures"][0]["sig"] = base64_text(flipped); }),
         {"keys/ed.pub"},
         1,
         none},
        {"another key", good.dump(), {"keys/ed2.pub", "keys/p256.pub"}, 1, none},
        {"keyid of another key: a hint only",
         changed([&](json& e) { e["signatures"][0]["keyid"] = other_keyid; }),
         {"keys/ed.pub"},
         0,
         ""},
        {"a signature that does not hold, then one that does",
         changed([&](json& e) {
             // Inserted at the front so that the failing signature is met first. Appended after
             // the good one, it would not show that the check goes on past a failure.
             e["signatures"].insert(e["signatures"].begin(),
                                    json::object({{"keyid", ""}, {"sig", base64_text(flipped)}}));
         }),
         {"keys/ed.pub"},
         0,
         ""},
        {"no keyid",
         changed([&](json& e) { e["signatures"][0].erase("keyid"); }),
         {"keys/ed.pub"},
         0,
         ""},
        {"payload not even JSON, signature not holding: the signature first",
         changed([&](json& e) { e["payload"] = base64_text("not json"); }),
         {"keys/ed.pub"},
         1,
         none},
        {"no --key",
         good.dump(),
         {},
         2,
         "tsbinfo: e.json: signed envelope: give --key to check it\n"},
        {"--key with a bare statement",
         "",
         {"keys/ed.pub"},
         2,
         "tsbinfo: statement.json: not a signed envelope, and --key asks for a signature\n"},
        {"RSA key",
         good.dump(),
         {"keys/ed.pub", "keys/rsa.pub"},
         2,
         "tsbinfo: keys/rsa.pub: an RSA key: tsbinfo takes Ed25519 and ECDSA P-256 keys only\n"},
        {"P-384 key",
         good.dump(),
         {"keys/p384.pub"},
         2,
         "tsbinfo: keys/p384.pub: an EC key on secp384r1: tsbinfo takes Ed25519 and ECDSA "
         "P-256 keys only\n"},
        {"private key for --key",
         good.dump(),
         {"keys/ed.pem"},
         2,
         "tsbinfo: keys/ed.pem: not a PEM public key (\"PUBLIC KEY\")\n"},
        {"missing payload",
         changed([](json& e) { e.erase("payload"); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"payload\" is missing\n"},
        {"missing payloadType",
         changed([](json& e) { e.erase("payloadType"); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"payloadType\" is missing\n"},
        {"missing signatures",
         changed([](json& e) { e.erase("signatures"); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"signatures\" is missing\n"},
        {"missing sig",
         changed([](json& e) { e["signatures"][0].erase("sig"); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: signature 1: \"sig\" is missing\n"},
        {"extra field",
         changed([](json& e) { e["note"] = "x"; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"note\" is not a field of a DSSE envelope\n"},
        {"extra field of a signature",
         changed([](json& e) { e["signatures"][0]["cert"] = ""; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: signature 1: \"cert\" is not a field of a DSSE "
         "envelope\n"},
        {"bad base64 payload",
         changed([](json& e) { e["payload"] = "e30=!"; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"payload\" is not base64\n"},
        {"bad base64 sig",
         changed([](json& e) { e["signatures"][0]["sig"] = "AB C="; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: signature 1: \"sig\" is not base64\n"},
        {"wrong payloadType",
         changed([](json& e) { e["payloadType"] = "application/json"; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: payloadType is not application/vnd.in-toto+json\n"},
        {"payloadType not a string",
         changed([](json& e) { e["payloadType"] = 1; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"payloadType\" is not a string\n"},
        {"no signatures",
         changed([](json& e) { e["signatures"] = json::array(); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"signatures\" holds no signature\n"},
        {"signatures not a list",
         changed([](json& e) { e["signatures"] = json::object(); }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"signatures\" is not a list\n"},
        {"signature not an object",
         changed([](json& e) { e["signatures"][0] = "sig"; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: signature 1: not an object\n"},
        {"keyid not a string",
         changed([](json& e) { e["signatures"][0]["keyid"] = 7; }),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: signature 1: \"keyid\" is not a string\n"},
        {"16 signatures, 16 keys, the ones that hold last", signatures(16), sixteen_keys, 0,
         ""},
        {"17 signatures",
         signatures(17),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: \"signatures\" holds 17 signatures; tsbinfo takes "
         "at most 16\n"},
        {"17 keys", good.dump(), seventeen_keys, 2,
         "tsbinfo: --key is given 17 times: tsbinfo takes at most 16 keys\n"},
        {"1 MiB", at_size_limit, {"keys/ed.pub"}, 0, ""},
        {"1 MiB and a byte",
         at_size_limit + " ",
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: signed envelope: larger than 1048576 bytes\n"},
        {"a keyring of two keys, the one that holds among them",
         good.dump(),
         {"keys/ring.pub"},
         2,
         "tsbinfo: keys/ring.pub: holds 2 keys: tsbinfo takes one key per file\n"},
        {"a NUL and a document after the envelope",
         good.dump() + nul_then,
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: a NUL byte (at byte " + std::to_string(good.dump().size()) + ")\n"},
        {"text after the envelope",
         good.dump() + "{}",
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: text follows the JSON value (at byte " +
             std::to_string(good.dump().size()) + ")\n"},
        {"a byte order mark before the envelope",
         "\xEF\xBB\xBF" + good.dump(),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: a byte order mark (EF BB BF) before the JSON value\n"},
        {"a key with control characters, twice",
         "{\"\\u001b]0;owned\\u0007\\n\": 1, \"\\u001b]0;owned\\u0007\\n\": 2}",
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: the key \"\\x1B]0;owned\\x07\\x0A\" appears twice in one object\n"},
        {"payload twice",
         "{\"payload\": \"e30=\", " + good.dump().substr(1),
         {"keys/ed.pub"},
         2,
         "tsbinfo: e.json: the key \"payload\" appears twice in one object\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty envelope text selects the fixture's statement.json, which is then only read.
        // Writing a row's text there would break the later tests that need it.
        const std::string name = row.envelope.empty() ? "statement.json" : "e.json";
        if (!row.envelope.empty()) {
            write_text(path(name), row.envelope);
        }
        const ProcessResult result = check(root(), name, row.keys);
        EXPECT_EQ(result.exit_status, row.status);
        // Both streams are compared whole, so a refused envelope must print nothing on standard
        // output and exactly its one line on standard error.
        EXPECT_EQ(result.out, row.status == 0 ? kMadeLine : "");
        EXPECT_EQ(result.err, row.err);
    }
}

// A signed payload is read as a bare statement is: a signature does not make
// a document of another kind a statement.
TEST_F(SigningTest, SignedPayloadIsReadAsABareStatement) {
    // The payload is the two bytes {}, written without a newline, and "e30=" in the envelope is
    // their base64. The signature is made over the same two bytes, so it holds and the refusal has
    // to come from reading the content.
    const std::string script =
        "printf '{}' >payload.bin\n" + pae_script(kType) +
        "openssl pkeyutl -sign -inkey keys/ed.pem -rawin -in pae.bin -out sig.bin\n"
        "printf '{\"payloadType\": \"%s\", \"payload\": \"e30=\", \"signatures\": "
        "[{\"sig\": \"%s\"}]}' \"$type\" \"$(base64 -w0 <sig.bin)\" >empty.env\n";
    const ProcessResult made = shell(root(), script);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // The same bytes are checked once without an envelope, and the message from that run becomes
    // the expected text for the signed one.
    const ProcessResult bare = check(root(), "payload.bin", {});
    const ProcessResult result = check(root(), "empty.env", {"keys/ed.pub"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    // "tsbinfo: payload.bin: " is 22 characters long. Asserting that prefix first makes substr(22)
    // valid and leaves just the reason, which must be the same under either file name.
    ASSERT_EQ(bare.err.rfind("tsbinfo: payload.bin: ", 0), 0u) << bare.err;
    EXPECT_EQ(result.err, "tsbinfo: empty.env: " + bare.err.substr(22));
}

// A payload signed with a NUL and a second document after the statement:
// the signature holds, and the payload, exactly the bytes it covers, is
// refused as a bare statement would be; nothing after the NUL is taken.
TEST_F(SigningTest, SignedPayloadWithTextAfterANulIsRefused) {
    // Here the payload is the whole file with its final newline, unlike in the tests that drop it.
    // The NUL therefore stands at byte statement.size(), counted from 0 in the decoded payload and
    // not in nul.env, where base64 hides it.
    const std::string statement = file_text(path("statement.json"));
    const std::string script =
        "cp statement.json payload.bin\nprintf '\\0{\"_type\":\"evil\"}' >>payload.bin\n" +
        pae_script(kType) +
        "openssl pkeyutl -sign -inkey keys/ed.pem -rawin -in pae.bin -out sig.bin\n"
        "printf '{\"payloadType\": \"%s\", \"payload\": \"%s\", \"signatures\": "
        "[{\"sig\": \"%s\"}]}' \"$type\" \"$(base64 -w0 <payload.bin)\" "
        "\"$(base64 -w0 <sig.bin)\" >nul.env\n";
    const ProcessResult made = shell(root(), script);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const ProcessResult result = check(root(), "nul.env", {"keys/ed.pub"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tsbinfo: nul.env: a NUL byte (at byte " +
                              std::to_string(statement.size()) + ")\n");
}

// --json gives one document with the verdict also when no signature holds.
TEST_F(SigningTest, JsonDocumentWhenNoSignatureHolds) {
    // Called for the ed.env it writes. The returned value is not needed, and signing here keeps
    // the test from depending on one that ran earlier.
    signed_envelope("ed");
    const struct {
        const char* key;
        int status;
        bool holds;
    } rows[] = {{"keys/ed2.pub", 1, false}, {"keys/ed.pub", 0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        const ProcessResult result = check(root(), "ed.env", {row.key}, true);
        EXPECT_EQ(result.exit_status, row.status) << result.err;
        const json document = json::parse(result.out);
        EXPECT_EQ(document["signature_holds"], row.holds);
        EXPECT_EQ(document["made_by_recorded_command"], row.holds);
        EXPECT_EQ(document["statement"], "ed.env");
        EXPECT_EQ(document["file"], "network.tsb");
        // The subject comes from the payload, so it stays null when no signature vouches for that
        // payload.
        EXPECT_EQ(document["subject"].is_null(), !row.holds);
        // The line on standard error is printed with --json as well. Standard output must still
        // parse as a single document.
        EXPECT_EQ(result.err,
                  row.holds ? "" : "tsbinfo: ed.env: no signature holds for the given keys\n");
    }
    // A bare statement has no signature to speak of.
    const ProcessResult bare = check(root(), "statement.json", {}, true);
    EXPECT_EQ(bare.exit_status, 0) << bare.err;
    // Null is distinct from false, which means that signatures were checked and none held.
    EXPECT_TRUE(json::parse(bare.out)["signature_holds"].is_null());
}

// The private key of --sign: each refusal is one line, exit 2, before the
// command runs and with nothing on standard output.
TEST_F(SigningTest, EachSigningKeyRefusalIsOneLine) {
    struct Row {
        const char* key;
        const char* err;
    };
    // The rows cover key types that are not taken, an encrypted key, a public key in place of a
    // private one, and a file that is not PEM at all.
    const Row rows[] = {
        {"keys/rsa.pem",
         "tsbinfo: keys/rsa.pem: an RSA key: tsbinfo takes Ed25519 and ECDSA P-256 keys only\n"},
        {"keys/p384.pem",
         "tsbinfo: keys/p384.pem: an EC key on secp384r1: tsbinfo takes Ed25519 and ECDSA P-256 "
         "keys only\n"},
        {"keys/locked.pem",
         "tsbinfo: keys/locked.pem: an encrypted private key: tsbinfo asks for no passphrase; "
         "give it the key unencrypted\n"},
        {"keys/ed.pub",
         "tsbinfo: keys/ed.pub: not a PEM private key (\"PRIVATE KEY\" or \"EC PRIVATE KEY\")\n"},
        {"statement.json",
         "tsbinfo: statement.json: not a PEM private key (\"PRIVATE KEY\" or \"EC PRIVATE "
         "KEY\")\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const ProcessResult result = make_statement(root(), row.key);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
    }
    // One name does not exist and the other is a directory. Only the start of the message and its
    // single newline are checked, so the wording of the reason is left open.
    for (const char* missing : {"keys/none.pem", "keys"}) {
        const ProcessResult result = make_statement(root(), missing);
        EXPECT_EQ(result.exit_status, 2) << missing;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind(std::string("tsbinfo: ") + missing + ": ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// Each row is a mistake in the command line itself, so the message is followed by the hint to
// --help. The refusals of a key file in the other tests come without that hint.
TEST_F(SigningTest, SignAndKeyGoOnlyWithTheirProvenanceMode) {
    struct Row {
        std::vector<std::string> args;
        const char* err;
    };
    // The --key row without --provenance uses the form of --verify that runs a command, where
    // there is no envelope to check. Empty values get a message of their own instead of being
    // tried as file names.
    const Row rows[] = {
        {{"--verify", "network.tsb", "--provenance", "statement.json", "--sign", "keys/ed.pem"},
         "tsbinfo: --sign goes only with --provenance FILE -- COMMAND\n"},
        {{"--sign", "keys/ed.pem", "network.tsb"},
         "tsbinfo: --sign goes only with --provenance FILE -- COMMAND\n"},
        {{"--provenance", "network.tsb", "--sign", "", "--", "Vendrak", "params.txt"},
         "tsbinfo: --sign needs a key file name\n"},
        {{"--provenance", "network.tsb", "--key", "keys/ed.pub", "--", "Vendrak", "params.txt"},
         "tsbinfo: --key goes only with --verify FILE --provenance ENVELOPE\n"},
        {{"--verify", "network.tsb", "--key", "keys/ed.pub", "--", "Vendrak", "params.txt"},
         "tsbinfo: --key goes only with --verify FILE --provenance ENVELOPE\n"},
        {{"--verify", "network.tsb", "--provenance", "statement.json", "--key", ""},
         "tsbinfo: --key needs a key file name\n"},
    };
    for (const Row& row : rows) {
        // Called directly because make_statement leaves out --sign for an empty key and always
        // appends the full example command.
        const ProcessResult result = run_tsbinfo(row.args, root());
        EXPECT_EQ(result.exit_status, 2) << row.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string(row.err) + "Try 'tsbinfo --help'.\n");
    }
}

// The encoding and base64 in-process: the example of the envelope's own
// documentation, and base64 taken only in one of its canonical forms.
TEST(DsseEncoding, PaeAndStrictBase64) {
    EXPECT_EQ(dsse_pae("http://example.com/HelloWorld", "hello world"),
              "DSSEv1 29 http://example.com/HelloWorld 11 hello world");
    // With both parts empty the lengths and separators remain: two spaces stand around the empty
    // type and one follows the last 0.
    EXPECT_EQ(dsse_pae("", ""), "DSSEv1 0  0 ");
    // Padding may be present or absent, and either alphabet is taken. "-_8" carries the values 62,
    // 63 and 60, which are the bits 11111011 11111111 and two spare zero bits, so it decodes to FB
    // FF just as "+/8=" does.
    const std::map<std::string, const char*> texts = {
        {"", ""},        {"Zg==", "f"},        {"Zg", "f"},          {"Zm8=", "fo"},
        {"Zm9v", "foo"}, {"-_8=", "\xfb\xff"}, {"+/8=", "\xfb\xff"}, {"-_8", "\xfb\xff"},
    };
    for (const auto& [text, bytes] : texts) {
        std::string decoded;
        EXPECT_TRUE(bytes_of_base64(text, decoded)) << text;
        EXPECT_EQ(decoded, bytes) << text;
    }
    // "Z" has too few bits for a byte, and "Zg=" is padded only in part. In "Zh==" and "Zm9=" the
    // spare bits after the last byte are not zero, so a second text would stand for the same
    // bytes. "+_8=" mixes the two alphabets. The others have misplaced padding, too much of it, or
    // whitespace.
    for (const char* bad : {"Z", "Zg=", "Zg===", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "+_8=", "=Zm9",
                            "Zm=v", "Zm9v====", "===="}) {
        // The starting value shows that a failed decode leaves the caller's string as it was, with
        // no partial result.
        std::string decoded = "unchanged";
        EXPECT_FALSE(bytes_of_base64(bad, decoded)) << bad;
        EXPECT_EQ(decoded, "unchanged") << bad;
    }
    const std::string every = [] {
        std::string all;
        for (int i = 0; i < 256; ++i) {
            all += static_cast<char>(i);
        }
        return all;
    }();
    // The slices begin at byte 250 and take 0 to 6 bytes, up to the end at 256, so each padding
    // case occurs at least twice. All six bytes, FA to FF, are "+vv8/f7/" in standard base64,
    // which brings in both characters that differ between the alphabets.
    for (size_t length = 0; length < 7; ++length) {
        std::string decoded;
        EXPECT_TRUE(bytes_of_base64(base64_text(every.substr(250, length)), decoded));
        EXPECT_EQ(decoded, every.substr(250, length));
    }
}

}  // namespace
