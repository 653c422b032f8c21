// Writes a vector file of at least the given size for the benchmarks: transactions of 1000
// pseudo-random values, one in ten negative, appended with the project's writer.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recording/vector_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_vector_file PATH BYTES\n");
        return 2;
    }
    const char* path = argv[1];
    const long long target = std::atoll(argv[2]);
    std::vector<std::int32_t> values(1000);
    std::uint32_t state = 12345;
    struct stat info {};
    for (std::int32_t number = 0; stat(path, &info) != 0 || info.st_size < target; ++number) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            values[i] = static_cast<std::int32_t>(i % 10 == 0 ? state | 0x80000000u : state & 0x7fffffffu);
        }
        if (const int error = append_transaction(path, number, values)) {
            std::fprintf(stderr, "make_vector_file: cannot append to %s: %s\n", path, std::strerror(error));
            return 1;
        }
    }
    return 0;
}
