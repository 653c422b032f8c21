// Writes a vector file of at least the given size for the benchmarks: transactions of 1000
// pseudo-random values (or VALUES) appended with the project's writer. int32 values (the default) are one in
// ten negative; double values are of either sign, magnitudes spread over many powers of two.
// Given ULPS, each double is moved by up to that many units in the last place (a seeded choice
// apart from the values'), so that a file made so differs from the one made without it at almost
// every value, within that tolerance.

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording/vector_file.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 6 || (argc >= 4 && std::strcmp(argv[3], "int32") != 0 && std::strcmp(argv[3], "double") != 0) ||
        (argc >= 5 && std::strcmp(argv[3], "double") != 0)) {
        std::fprintf(stderr, "usage: make_vector_file PATH BYTES [int32 | double [ULPS [VALUES]]]\n");
        return 2;
    }
    const char* path = argv[1];
    const long long target = std::atoll(argv[2]);
    const bool doubles = argc >= 4 && std::string(argv[3]) == "double";
    const std::uint64_t ulps = argc >= 5 ? std::strtoull(argv[4], nullptr, 10) : 0;
    const std::size_t count = argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1000;
    std::vector<std::int32_t> values(1000);
    std::vector<std::uint64_t> words(count);
    std::uint32_t state = 12345;
    std::uint64_t wide = 12345, moves = 6789;
    const auto step = [](std::uint64_t& s) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 11;
    };
    struct stat info {};
    for (std::int32_t number = 0; stat(path, &info) != 0 || info.st_size < target; ++number) {
        int error = 0;
        if (!doubles) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                state = state * 1664525u + 1013904223u;
                values[i] = static_cast<std::int32_t>(i % 10 == 0 ? state | 0x80000000u : state & 0x7fffffffu);
            }
            error = append_transaction(path, number, values);
        } else {
            for (std::size_t i = 0; i < words.size(); ++i) {
                const std::uint64_t fraction = step(wide), r = step(wide);
                const double magnitude = 1.0 + static_cast<double>(fraction & ((1ull << 52) - 1)) / 0x1p52;
                double value = std::ldexp(magnitude, static_cast<int>(r % 64) - 32);
                if ((r >> 6) & 1) value = -value;
                std::uint64_t word = std::bit_cast<std::uint64_t>(value);
                if (ulps != 0) {
                    // Moving the magnitude's bits keeps the sign: these values are far from 0 and
                    // from infinity.
                    const std::uint64_t m = step(moves);
                    const std::uint64_t by = m % (ulps + 1);
                    word = (m >> 20) & 1 ? word + by : word - by;
                }
                words[i] = word;
            }
            error = append_word_transaction(path, number, words);
        }
        if (error != 0) {
            std::fprintf(stderr, "make_vector_file: cannot append to %s: %s\n", path, std::strerror(error));
            return 1;
        }
    }
    return 0;
}
