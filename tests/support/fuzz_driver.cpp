// Replays a fuzz target without libFuzzer: every seed of the corpus folders named on the command
// line whole, its truncations, its single bytes flipped (every one of a small seed, evenly
// spread ones of a large seed), and a number of random multi-byte mutations from a fixed seed,
// so that a run is repeatable. A crash or a sanitizer report ends the process with an error,
// which fails the test.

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

// The bytes the damaged copies of one seed may add up to: a reader's time grows with its input,
// so a seed of a user's file size gets fewer copies than a small one (never fewer than
// kFewestSteps), and replaying it costs about what a small seed costs.
constexpr size_t kBytesPerSeed = size_t{2} << 20;
constexpr size_t kFewestSteps = 256;

size_t StepsFor(size_t size)
{
    const size_t byBytes = size ? std::max(kFewestSteps, kBytesPerSeed / size) : 0;
    return std::min({size, size_t{4096}, byBytes});
}

void Exercise(const std::vector<uint8_t>& seed, std::mt19937& rng)
{
    Run(seed);
    // Truncations: every length for small seeds, evenly spaced ones for large seeds.
    const size_t steps = StepsFor(seed.size());
    for (size_t i = 0; i < steps; ++i) {
        size_t len = steps == seed.size() ? i : i * seed.size() / steps;
        Run(std::vector<uint8_t>(seed.begin(), seed.begin() + static_cast<long>(len)));
    }
    // Single flipped bytes, the same bound.
    for (size_t i = 0; i < steps; ++i) {
        size_t pos = steps == seed.size() ? i : i * seed.size() / steps;
        std::vector<uint8_t> m = seed;
        m[pos] ^= 0xFF;
        Run(m);
        m[pos] = static_cast<uint8_t>(rng());
        Run(m);
    }
    // Random mutations of several bytes at once.
    if (seed.empty())
        return;
    const size_t mutations = std::min<size_t>(2000, std::max(kFewestSteps, kBytesPerSeed / seed.size()));
    for (size_t i = 0; i < mutations; ++i) {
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
