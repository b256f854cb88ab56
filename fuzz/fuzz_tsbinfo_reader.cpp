// Fuzzes tsbinfo's reader and check with arbitrary file contents, and renders
// both reports of what they found.

#include <cstdint>
#include <cstdio>
#include <string>

#include "byte_source.h"
#include "fuzz_support.h"
#include "json_report.h"
#include "sbom_document.h"
#include "text_report.h"
#include "tsb_check.h"
#include "tsb_digests.h"
#include "tsb_model.h"
#include "tsb_reader.h"

namespace {

FILE* null_stream() {
    static FILE* stream = std::fopen("/dev/null", "w");
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteSource source = byte_source_from_memory(data, size);
    TsbModel model;
    CheckResult check;
    // Out of memory says nothing about the file.
    if (!read_tsb(source, model).ok() || !check_tsb(source, model, check).ok()) {
        return 0;
    }
    if (!tsb_readable(model) && check.sound()) {
        fuzz_fail("an unreadable file passed the check");
    }
    if (!check.sound() && check.layout_problem.empty()) {
        fuzz_fail("an unsound file has no layout problem");
    }
    // The digests and the JSON document cost several times what reading and
    // checking do; they are made for the inputs whose length is a multiple of
    // 8, so the harness stays fast and still renders every kind of file.
    const bool whole_report = size % 8 == 0;
    TsbDigests digests;
    if (whole_report && !digest_tsb(source, model, digests).ok()) {
        fuzz_fail("the digests of a file in memory failed");
    }
    print_text_report(null_stream(), "fuzz.tsb", model, check, digests);
    if (whole_report) {
        const std::string json = json_text(json_report("fuzz.tsb", model, check, digests));
        if (json.empty()) {
            fuzz_fail("the JSON report is empty");
        }
        SbomOrigin origin;
        origin.name = "fuzz.tsb";
        if (json_text(sbom_document(origin, model, check, digests)).empty()) {
            fuzz_fail("the bill of materials is empty");
        }
    }
    return 0;
}
