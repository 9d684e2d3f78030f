// Replay driver for fuzz targets in ordinary builds: feeds every file of the corpus folders given
// on the command line, then a fixed, seeded batch of mutated inputs, to LLVMFuzzerTestOneInput.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(argv[i], ec))
            continue;
        for (const auto &entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
        }
    }
    for (const auto &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    if (seeds.empty())
        seeds.emplace_back();

    // Byte flips, truncations and random tails of the seeds: a cheap stand-in for coverage
    // guidance.
    std::mt19937 rng(12345);
    const int rounds = 2000;
    for (int r = 0; r < rounds; ++r) {
        std::vector<uint8_t> in = seeds[rng() % seeds.size()];
        switch (rng() % 4) {
        case 0:
            for (int k = 0, n = 1 + rng() % 8; k < n && !in.empty(); ++k)
                in[rng() % in.size()] = static_cast<uint8_t>(rng());
            break;
        case 1:
            if (!in.empty())
                in.resize(rng() % in.size());
            break;
        case 2:
            for (int k = 0, n = rng() % 64; k < n; ++k)
                in.push_back(static_cast<uint8_t>(rng()));
            break;
        default:
            for (int k = 0, n = 1 + rng() % 4; k + 1 < n && in.size() > 1; ++k) {
                size_t a = rng() % in.size(), b = rng() % in.size();
                std::swap(in[a], in[b]);
            }
        }
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    std::printf("replayed %zu seeds and %d generated inputs\n", seeds.size(), rounds);
    return 0;
}
