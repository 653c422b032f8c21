#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "recording/vector_file.h"

std::size_t render_header_line(std::int32_t number, char* out) {
    std::memcpy(out, HEADER_PREFIX.data(), HEADER_PREFIX.size());
    char* const digits = out + HEADER_PREFIX.size();
    char* const last = std::to_chars(digits, digits + 11, number).ptr;
    *last = '\n';
    return static_cast<std::size_t>(last + 1 - out);
}

namespace {

// The eight lowercase hexadecimal digits of bits, most significant first, written in one store:
// each nibble is spread into a byte of its own and turned into its digit without a branch.
inline void render_hex8(std::uint32_t bits, char* out) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    std::uint64_t x = bits;
    x = (x | (x << 16)) & 0x0000ffff0000ffffull;
    x = (x | (x << 8)) & 0x00ff00ff00ff00ffull;
    x = (x | (x << 4)) & 0x0f0f0f0f0f0f0f0full;  // byte k holds nibble k, the least significant first
    if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
    }
    const std::uint64_t ten_or_more = ((x + ONES * 6) >> 4) & ONES;
    x += ONES * '0' + ten_or_more * ('a' - '0' - 10);
    std::memcpy(out, &x, 8);
}

}  // namespace

std::size_t render_value_line(std::int32_t value, char* out) {
    // "0x" and the sign extension are written for every value; a value of 0 or more then writes
    // its digits over the eight f.
    std::memcpy(out, "0xffffffff", 10);
    const std::size_t negative = value < 0 ? 8 : 0;
    render_hex8(static_cast<std::uint32_t>(value), out + 2 + negative);
    out[10 + negative] = '\n';
    return 11 + negative;
}

namespace {

// Large enough for a whole transaction of 1000 values, so that it usually reaches the file
// in one write.
constexpr std::size_t BLOCK_SIZE = 32 * 1024;

int error_or_eio() {
    return errno != 0 ? errno : EIO;
}

}  // namespace

int append_transaction(const char* path, std::int32_t number, std::span<const std::int32_t> values) {
    std::FILE* file = std::fopen(path, "a");
    if (file == nullptr) {
        return error_or_eio();
    }
    // Unbuffered: every fwrite below is one write straight to the file.
    std::setvbuf(file, nullptr, _IONBF, 0);

    struct stat before {};
    const bool regular = fstat(fileno(file), &before) == 0 && S_ISREG(before.st_mode);

    int error = 0;
    char block[BLOCK_SIZE];
    std::size_t used = render_header_line(number, block);
    const auto flush = [&] {
        errno = 0;
        if (error == 0 && std::fwrite(block, 1, used, file) != used) {
            error = error_or_eio();
        }
        used = 0;
    };
    for (const std::int32_t value : values) {
        if (used + MAX_VALUE_LINE > BLOCK_SIZE) {
            flush();
        }
        used += render_value_line(value, block + used);
    }
    if (used + FOOTER_LINE.size() > BLOCK_SIZE) {
        flush();
    }
    std::memcpy(block + used, FOOTER_LINE.data(), FOOTER_LINE.size());
    used += FOOTER_LINE.size();
    flush();

    if (error != 0 && regular) {
        (void)ftruncate(fileno(file), before.st_size);
    }
    errno = 0;
    if (std::fclose(file) != 0 && error == 0) {
        error = error_or_eio();
        if (regular) {
            (void)truncate(path, before.st_size);
        }
    }
    return error;
}

int create_vector_file(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return error_or_eio();
    }
    return close(fd) == 0 ? 0 : error_or_eio();
}
