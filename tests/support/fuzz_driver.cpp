// Replays a fuzz target without libFuzzer: every seed of the corpus folders named on the command
// line whole, every truncation of it, every single byte flipped, and a fixed number of random
// multi-byte mutations from a fixed seed, so that a run is repeatable. A crash or a sanitizer
// report ends the process with an error, which fails the test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

size_t gRuns = 0;

void Run(const std::vector<uint8_t>& bytes)
{
    // An empty vector still hands over a valid pointer.
    static const uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
    ++gRuns;
}

void Exercise(const std::vector<uint8_t>& seed, std::mt19937& rng)
{
    Run(seed);
    // Truncations: every length for small seeds, evenly spaced ones for large seeds.
    const size_t steps = seed.size() <= 4096 ? seed.size() : 4096;
    for (size_t i = 0; i < steps; ++i) {
        size_t len = seed.size() <= 4096 ? i : i * seed.size() / steps;
        Run(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<long>(len)));
    }
    // Single flipped bytes, the same bound.
    for (size_t i = 0; i < steps; ++i) {
        size_t pos = seed.size() <= 4096 ? i : i * seed.size() / steps;
        std::vector<uint8_t> m = seed;
        m[pos] ^= 0xFF;
        Run(m);
        m[pos] = static_cast<uint8_t>(rng());
        Run(m);
    }
    // Random mutations of several bytes at once.
    if (seed.empty())
        return;
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> m = seed;
        int n = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k)
            m[rng() % m.size()] = static_cast<uint8_t>(rng());
        if (rng() % 4 == 0)
            m.resize(rng() % (m.size() + 1));
        Run(m);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::mt19937 rng(12345);
    size_t seeds = 0;
    for (int a = 1; a < argc; ++a) {
        std::filesystem::path root(argv[a]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(root)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                if (e.is_regular_file())
                    files.push_back(e.path());
        } else if (std::filesystem::is_regular_file(root)) {
            files.push_back(root);
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            Exercise(bytes, rng);
            ++seeds;
        }
    }
    if (seeds == 0) {
        std::fprintf(stderr, "fuzz driver: no seeds found\n");
        return 1;
    }
    std::printf("fuzz driver: %zu seeds, %zu inputs ran\n", seeds, gRuns);
    return 0;
}
