// Micro-benchmarks of the word reversal of a 1 MiB package: word by word into
// a 4-byte scratch buffer, a block at a time, and the whole package writer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "package_format.h"
#include "package_writer.h"
#include "word_reversal.h"

namespace {

std::vector<uint8_t> sample_package() {
    std::vector<uint8_t> package(kPackageMaxSize);
    for (size_t i = 0; i < package.size(); ++i) {
        package[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    }
    return package;
}

// The reversal as one 4-byte scratch word per step, without any write.
void BM_ReverseWordByWord(benchmark::State& state) {
    const std::vector<uint8_t> package = sample_package();
    uint8_t word[4];
    for (auto _ : state) {
        for (size_t offset = 0; offset < package.size(); offset += 4) {
            word[0] = package[offset + 3];
            word[1] = package[offset + 2];
            word[2] = package[offset + 1];
            word[3] = package[offset];
            benchmark::DoNotOptimize(word);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageMaxSize);
}
BENCHMARK(BM_ReverseWordByWord);

// The reversal a block at a time into a scratch block of the given size.
void BM_ReverseWordsBlock(benchmark::State& state) {
    const std::vector<uint8_t> package = sample_package();
    std::vector<uint8_t> scratch(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (size_t offset = 0; offset < package.size(); offset += scratch.size()) {
            reverse_words(scratch.data(), package.data() + offset, scratch.size());
            benchmark::DoNotOptimize(scratch.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageMaxSize);
}
BENCHMARK(BM_ReverseWordsBlock)->Arg(4096)->Arg(65536);

// The whole writer as the programs use it: reverse and write through a run's
// output, here /dev/null adopted as a direct output.
void BM_WritePackage(benchmark::State& state) {
    const std::vector<uint8_t> package = sample_package();
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    RunOutput output;
    adopt_output_descriptor(output, null_fd, "/dev/null");
    for (auto _ : state) {
        if (write_package(output, package.data(), package.size()) != 0) {
            state.SkipWithError("write_package failed");
            break;
        }
    }
    ::close(null_fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageMaxSize);
}
BENCHMARK(BM_WritePackage);

}  // namespace

BENCHMARK_MAIN();
