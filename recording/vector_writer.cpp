#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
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

// render_value_line, inlined into the writer's loop.
inline std::size_t render_value(std::int32_t value, char* out) {
    // "0x" and the sign extension are written for every value; a value of 0 or more then writes
    // its digits over the eight f.
    std::memcpy(out, "0xffffffff", 10);
    const std::size_t negative = value < 0 ? 8 : 0;
    render_hex8(static_cast<std::uint32_t>(value), out + 2 + negative);
    out[10 + negative] = '\n';
    return 11 + negative;
}

// render_word_line, inlined into the writer's loop: "0x", the high half's digits without leading
// zeros when it is not zero, the low half's eight digits.
inline std::size_t render_word(std::uint64_t word, char* out) {
    const auto high = static_cast<std::uint32_t>(word >> 32);
    std::memcpy(out, "0x", 2);
    std::size_t at = 2;
    if (high != 0) {
        char digits[8];
        render_hex8(high, digits);
        const auto count = static_cast<std::size_t>((32 - std::countl_zero(high) + 3) / 4);
        std::memcpy(out + at, digits + 8 - count, count);
        at += count;
    }
    render_hex8(static_cast<std::uint32_t>(word), out + at);
    out[at + 8] = '\n';
    return at + 9;
}

}  // namespace

std::size_t render_value_line(std::int32_t value, char* out) {
    return render_value(value, out);
}

std::size_t render_word_line(std::uint64_t word, char* out) {
    return render_word(word, out);
}

namespace {

// Large enough for a whole transaction of 1000 values, so that it usually reaches the file
// in one write.
constexpr std::size_t BLOCK_SIZE = 32 * 1024;

int error_or_eio() {
    return errno != 0 ? errno : EIO;
}

// Writes all of data, resuming after a short write or a signal.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return error_or_eio();
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return 0;
}

template <typename value, std::size_t (*render)(value, char*)>
int write_lines(int fd, std::int32_t number, std::span<const value> values, std::uint64_t* written) {
    char block[BLOCK_SIZE];
    std::uint64_t flushed = 0;
    std::size_t used = render_header_line(number, block);
    for (const value v : values) {
        if (used + MAX_VALUE_LINE > BLOCK_SIZE) {
            if (const int error = write_all(fd, block, used)) {
                return error;
            }
            flushed += used;
            used = 0;
        }
        used += render(v, block + used);
    }
    if (used + FOOTER_LINE.size() > BLOCK_SIZE) {
        if (const int error = write_all(fd, block, used)) {
            return error;
        }
        flushed += used;
        used = 0;
    }
    std::memcpy(block + used, FOOTER_LINE.data(), FOOTER_LINE.size());
    used += FOOTER_LINE.size();
    if (written != nullptr) {
        *written = flushed + used;
    }
    return write_all(fd, block, used);
}

}  // namespace

int write_transaction(int fd, std::int32_t number, std::span<const std::int32_t> values,
                      std::uint64_t* written) {
    return write_lines<std::int32_t, render_value>(fd, number, values, written);
}

int write_word_transaction(int fd, std::int32_t number, std::span<const std::uint64_t> words,
                           std::uint64_t* written) {
    return write_lines<std::uint64_t, render_word>(fd, number, words, written);
}

namespace {

// append_transaction's work, with write(fd) writing the transaction.
template <typename Write>
int append_with(const char* path, Write write) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return error_or_eio();
    }
    struct stat before {};
    const bool regular = fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    int error = write(fd);
    if (error != 0 && regular) {
        (void)ftruncate(fd, before.st_size);
    }
    if (close(fd) != 0 && error == 0) {
        error = error_or_eio();
        if (regular) {
            (void)truncate(path, before.st_size);
        }
    }
    return error;
}

}  // namespace

int append_transaction(const char* path, std::int32_t number, std::span<const std::int32_t> values) {
    return append_with(path, [&](int fd) { return write_transaction(fd, number, values); });
}

int append_word_transaction(const char* path, std::int32_t number, std::span<const std::uint64_t> words) {
    return append_with(path, [&](int fd) { return write_word_transaction(fd, number, words); });
}

int create_vector_file(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return error_or_eio();
    }
    return close(fd) == 0 ? 0 : error_or_eio();
}
