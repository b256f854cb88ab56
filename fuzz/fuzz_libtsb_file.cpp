// Fuzzes the C library as a caller uses it: opens arbitrary bytes, checks
// them and walks every object the file holds, through tsb.h alone.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tsb.h"

namespace {

// Reads one part through its read call: a first call with no room gives the
// length, which a second call must fill exactly.
template <typename Read>
void read_part(uint64_t expected, Read read) {
    // The function knows nothing of packages, weights or members: the callers' lambdas bind the
    // indexes, so one set of length checks covers the three read calls.
    size_t length = 0;
    const int asked = read(nullptr, 0, &length);
    // An empty part succeeds with no room at all, so there is nothing left for a second call to
    // fill.
    if (asked == TSB_OK && length == 0) {
        return;
    }
    if (asked != TSB_E_SPACE) {
        return;  // damaged, or the file could not be read
    }
    if (length != expected) {
        fuzz_fail("a part's length differs from what its record says");
    }
    // The buffer has exactly the reported length, so under AddressSanitizer a read that writes
    // even one byte too many is caught.
    std::vector<uint8_t> bytes(length);
    // The second read may fail without breaking the promise; only a read that succeeds must report
    // the same length as before.
    if (read(bytes.data(), bytes.size(), &length) == TSB_OK && length != expected) {
        fuzz_fail("a read gave another length than it asked for");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tsb_file* file = tsb_file_new();
    if (file == nullptr) {
        return 0;
    }
    int sound = 0;
    // The check runs only on a file that opened. Refusing the input is a correct outcome for
    // arbitrary bytes, so the handle is freed and the run ends without a failure.
    if (tsb_open_memory(file, data, size) != TSB_OK || tsb_check(file, &sound) != TSB_OK) {
        tsb_file_free(file);
        return 0;
    }
    // Only this direction is tested here: an unsound verdict with an empty problem list does not
    // stop the fuzzer.
    if (sound == 1 && tsb_problem_count(file) != 0) {
        fuzz_fail("a sound file has problems");
    }
    // An offset equal to the size is accepted, as it points just past the last byte: for a
    // 100-byte input 100 passes and 101 fails.
    for (size_t i = 0; i < tsb_problem_count(file); ++i) {
        tsb_problem problem{};
        if (tsb_get_problem(file, i, &problem) != TSB_OK || problem.id[0] == '\0' ||
            problem.offset > size) {
            fuzz_fail("a problem without an id or beyond the file");
        }
    }
    tsb_summary summary{};
    if (tsb_get_summary(file, &summary) != TSB_OK || summary.file_size != size) {
        fuzz_fail("the summary does not give the file's size");
    }
    // Digests cost more than the rest; inputs of an even length get them.
    const bool digests = size % 2 == 0;
    const char* hex = nullptr;
    // 64 hexadecimal characters spell a digest of 32 bytes.
    if (digests && tsb_get_digest(file, TSB_DIGEST_FILE, 0, 0, &hex) == TSB_OK &&
        std::strlen(hex) != 64) {
        fuzz_fail("a digest of another length");
    }
    for (size_t p = 0; p < summary.package_count; ++p) {
        tsb_package package{};
        if (tsb_get_package(file, p, &package) != TSB_OK) {
            fuzz_fail("a package the summary counts cannot be given");
        }
        // The status and text of this digest are not looked at; the call is made so that its code
        // runs on the fuzzed package.
        if (digests) {
            tsb_get_digest(file, TSB_DIGEST_PACKAGE, p, 0, &hex);
        }
        for (size_t i = 0; i < package.image_count; ++i) {
            tsb_image image{};
            if (tsb_get_image(file, p, i, &image) != TSB_OK) {
                fuzz_fail("an image the package counts cannot be given");
            }
            // Only an image marked whole is read; for the others the record alone is fetched.
            if (image.whole) {
                read_part(image.data_length, [&](void* dst, size_t room, size_t* length) {
                    return tsb_read_image(file, p, i, dst, room, length);
                });
            }
            if (digests) {
                tsb_get_digest(file, TSB_DIGEST_IMAGE, p, i, &hex);
            }
        }
    }
    tsb_weights weights{};
    if (tsb_get_weights(file, &weights) == TSB_OK && weights.whole) {
        read_part(weights.size, [&](void* dst, size_t room, size_t* length) {
            return tsb_read_weights(file, dst, room, length);
        });
    }
    for (size_t m = 0; m < tsb_member_count(file); ++m) {
        tsb_member member{};
        if (tsb_get_member(file, m, &member) != TSB_OK) {
            fuzz_fail("a member the trailer counts cannot be given");
        }
        if (member.readable) {
            read_part(member.size, [&](void* dst, size_t room, size_t* length) {
                return tsb_read_member(file, m, dst, room, length);
            });
        }
    }
    for (size_t r = 0; r < tsb_register_count(file); ++r) {
        tsb_register record{};
        if (tsb_get_register(file, r, &record) != TSB_OK) {
            fuzz_fail("a register record the file counts cannot be given");
        }
    }
    tsb_file_free(file);
    return 0;
}
