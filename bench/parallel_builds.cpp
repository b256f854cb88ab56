// Two threads building two different seven-package sets through libtsb, in
// memory, against the same two builds one after the other: the builds share
// nothing, so on two cores the pair takes at most 0.6 times the serial time
// (median of the rounds). Prints the times and the ratio; exit status 1 when
// the ratio misses the target or a build fails.
//   parallel_builds NETWORK_INFO [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <algorithm>

#include "tsb.h"

namespace {

constexpr double kParallelTarget = 0.60;

struct Set {
    std::vector<std::vector<uint8_t>> firmware;  // targets 4 and 8
    std::vector<uint8_t> weights;                // fills all seven packages
    std::vector<uint8_t> network_info;
};

// The standard fixes mt19937's sequence, so a given seed yields the same bytes in every run; each
// byte is the low eight bits of one draw.
std::vector<uint8_t> random_bytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

// The chain stops at the first call that does not return TSB_OK, so the error printed belongs to
// that step; it is fetched before the handle holding it is freed.
bool build(const Set& set) {
    tsb_build* handle = tsb_build_new();
    bool ok = handle != nullptr &&
              tsb_build_set_network_info_data(handle, set.network_info.data(),
                                              set.network_info.size()) == TSB_OK &&
              tsb_build_add_image_data(handle, set.firmware[0].data(), set.firmware[0].size(), 4,
                                       0x100000, "MAIN-1") == TSB_OK &&
              tsb_build_add_image_data(handle, set.firmware[1].data(), set.firmware[1].size(), 8,
                                       0x20000000, "DSP-1") == TSB_OK &&
              tsb_build_add_image_data(handle, set.weights.data(), set.weights.size(), 16,
                                       0x80000000, "NET-1") == TSB_OK &&
              tsb_build_run(handle, nullptr) == TSB_OK;
    if (!ok && handle != nullptr) {
        std::fprintf(stderr, "parallel_builds: %s\n", tsb_build_error(handle));
    }
    tsb_build_free(handle);
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's round order alone. With 11 values it returns index
// 5, the sixth smallest; with an even count, the upper of the middle two.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: parallel_builds NETWORK_INFO [ROUNDS]\n", stderr);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    std::FILE* info = std::fopen(argv[1], "rb");
    if (info == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::vector<uint8_t> network_info;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = std::fgetc(info)) != EOF;) {
        network_info.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(info);
    Set sets[2];
    for (unsigned i = 0; i < 2; ++i) {
        sets[i].firmware = {random_bytes(200000, 10 + i), random_bytes(150000, 20 + i)};
        // With the firmware this makes 6,850,000 bytes, about 6.5 MiB, which needs seven packages
        // of 1 MiB.
        sets[i].weights = random_bytes(6500000, 30 + i);
        sets[i].network_info = network_info;
    }

    std::vector<double> serial;
    std::vector<double> parallel;
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A failed first build skips the second; the threaded half of the round still runs, then
        // the loop ends.
        ok = build(sets[0]) && build(sets[1]);
        serial.push_back(seconds_since(start));
        bool results[2] = {false, false};
        start = std::chrono::steady_clock::now();
        // Each thread writes its own element of results, and join comes before either the clock or
        // results is read, so the time covers thread start and the slower build.
        std::thread other([&] { results[1] = build(sets[1]); });
        results[0] = build(sets[0]);
        other.join();
        parallel.push_back(seconds_since(start));
        ok = ok && results[0] && results[1];
    }
    if (!ok) {
        return 1;
    }
    // A ratio of two medians, not a median of per-round ratios, so one slow round on either side
    // hardly moves it.
    const double ratio = median(parallel) / median(serial);
    std::printf("two seven-package sets through libtsb: serial %.3f s, two threads %.3f s, "
                "ratio %.2f (target <= %.2f)\n",
                median(serial), median(parallel), ratio, kParallelTarget);
    // The unrounded ratio decides: 0.604 is printed as 0.60 yet exits with 1.
    return ratio <= kParallelTarget ? 0 : 1;
}
