// Floor for recording many calls in one process: the bytes that `record_stimuli driver COUNT`
// writes, rendered with a table of two hex digits per byte and appended with one write per file
// per call, and nothing else: no checks, no rollback.
// usage: record_baseline COUNT (writes into ../INPUT_VECTORS and ../C_OUT)

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernels/histogram/test_case.h"

namespace {

// Holds one whole transaction at a time, which must fit: a negative value takes 19 bytes and a
// nonnegative one 11, beside the header and the closing line.
char buffer[32 * 1024];

// Entries 2b and 2b + 1 hold the high and low hex digit of byte b: for 0x3a (58), entry 116 is '3'
// and entry 117 is 'a'.
constexpr std::array<char, 512> make_pairs() {
    std::array<char, 512> pairs{};
    constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = digits[i >> 4];
        pairs[static_cast<std::size_t>(2 * i + 1)] = digits[i & 15];
    }
    return pairs;
}
constexpr std::array<char, 512> PAIRS = make_pairs();

void append(const char* path, int number, const std::int32_t* values, int count) {
    int used = std::snprintf(buffer, sizeof buffer, "[[transaction]] %d\n", number);
    for (int i = 0; i < count; ++i) {
        char* out = buffer + used;
        out[0] = '0';
        out[1] = 'x';
        out += 2;
        // A negative value is written as its 64-bit sign extension, so eight f digits come before
        // its own eight: -2 becomes 0xfffffffffffffffe, while 5 becomes 0x00000005.
        if (values[i] < 0) {
            std::memset(out, 'f', 8);
            out += 8;
        }
        const auto bits = static_cast<std::uint32_t>(values[i]);
        // The most significant byte goes first, with shifts of 24, 16, 8 and 0: in 0x12345678,
        // byte 1 is 0x34 and its pair starts at entry 104.
        for (int byte = 0; byte < 4; ++byte) {
            std::memcpy(out + 2 * byte, &PAIRS[2 * ((bits >> (24 - 8 * byte)) & 0xffu)], 2);
        }
        // out already stands past any f digits, so its own digits end at out + 8 for either sign.
        out[8] = '\n';
        used = static_cast<int>(out + 9 - buffer);
    }
    std::memcpy(buffer + used, "[[/transaction]]\n", 17);
    used += 17;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    // A short write counts as a failure too, and ends the process with status 1 so that a run with
    // incomplete files does not pass for a finished one.
    if (fd < 0 || write(fd, buffer, static_cast<std::size_t>(used)) != used || close(fd) != 0) {
        std::perror(path);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which is then refused like a missing count.
    const int calls = argc == 2 ? std::atoi(argv[1]) : 0;
    if (calls < 1) {
        std::fprintf(stderr, "usage: record_baseline COUNT\n");
        return 2;
    }
    for (int call = 0; call < calls; ++call) {
        std::int32_t n = 0;
        std::int32_t feature[SAMPLE_COUNT], weight[SAMPLE_COUNT], hist[SAMPLE_COUNT];
        // The loop below adds into hist, so the inputs are filled afresh for each call; hist must
        // also be appended as input before that loop and as output after it.
        fill_test_case(n, feature, weight, hist);
        append("../INPUT_VECTORS/input_feature.dat", call, feature, SAMPLE_COUNT);
        append("../INPUT_VECTORS/input_weight.dat", call, weight, SAMPLE_COUNT);
        append("../INPUT_VECTORS/input_hist.dat", call, hist, SAMPLE_COUNT);
        append("../INPUT_VECTORS/input_n.dat", call, &n, 1);
        std::int32_t end = -1;
        for (int i = 0; i < n; ++i) {
            hist[feature[i]] += weight[i];
            end = feature[i];
        }
        append("../C_OUT/output_hist.dat", call, hist, SAMPLE_COUNT);
        append("../C_OUT/output_end.dat", call, &end, 1);
    }
    return 0;
}
