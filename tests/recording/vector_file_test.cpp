/*
 * Checks the writing side of the vector format, from single lines up to whole files. The line
 * renderers fill a caller's buffer and return the length, which is compared with fixed text and
 * with printf. append_transaction takes a path and returns 0 or an errno value; write_transaction
 * takes an open descriptor and also reports the bytes written. The failure tests provoke real
 * system errors, and one of them checks that a write cut short leaves the earlier content alone.
 */
#include "recording/vector_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Used for value lines and for header lines; line includes the line feed.
struct rendering_case {
    std::int32_t value;
    const char* line;
};

// Values from 0 up take 8 digits with leading zeros kept; negative ones take 16, as INT_MIN shows:
// sign-extended to 64 bits it is 0xffffffff80000000.
const rendering_case VALUE_LINES[] = {
    {0, "0x00000000\n"},
    {8, "0x00000008\n"},
    {1000, "0x000003e8\n"},
    {INT_MAX, "0x7fffffff\n"},
    {-1, "0xffffffffffffffff\n"},
    {-2, "0xfffffffffffffffe\n"},
    {INT_MIN, "0xffffffff80000000\n"},
    {0x0abcdef0, "0x0abcdef0\n"},
};

// Makes a failing test show the value instead of the bytes of the struct.
void PrintTo(const rendering_case& c, std::ostream* out) {
    *out << c.value;
}

class ValueLines : public testing::TestWithParam<rendering_case> {};

TEST_P(ValueLines, RenderedAsLowercaseHexOfTheSignExtendedValue) {
    // The longest value line has 19 bytes: 0x, 16 digits and the line feed. The returned size, not
    // a terminating NUL, marks its end.
    char out[MAX_VALUE_LINE];
    const std::size_t size = render_value_line(GetParam().value, out);
    EXPECT_EQ(std::string(out, size), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(VectorFile, ValueLines, testing::ValuesIn(VALUE_LINES), printed_name());

// Every value whose digits differ in kind (digit or letter) at some place, and pseudo-random ones,
// against printf's rendering of the sign-extended value.
TEST(ValueLinesSweep, MatchPrintfForDigitsAndLettersAtEveryPlace) {
    std::vector<std::uint32_t> patterns;
    for (int place = 0; place < 8; ++place) {
        for (std::uint32_t nibble = 0; nibble < 16; ++nibble) {
            // The other seven digits are all 0, 9, a or f, with 9 and a on either side of the step
            // from digits to letters. For place 1, nibble 0xa and rest 0x99999999 the pattern is
            // 0x999999a9.
            for (const std::uint32_t rest : {0u, 0x99999999u, 0xaaaaaaaau, 0xffffffffu}) {
                const std::uint32_t mask = 0xfu << (4 * place);
                patterns.push_back((rest & ~mask) | (nibble << (4 * place)));
            }
        }
    }
    // A fixed start and unsigned arithmetic, which wraps modulo 2^32, give the same values in each
    // run.
    std::uint32_t state = 1;
    for (int i = 0; i < 100000; ++i) {
        patterns.push_back(state = state * 1664525u + 1013904223u);
    }
    for (const std::uint32_t bits : patterns) {
        const auto value = static_cast<std::int32_t>(bits);
        char expected[32];
        // %08llx pads to at least 8 digits; a negative value, widened to 64 bits, fills 16 by
        // itself.
        const int size =
            std::snprintf(expected, sizeof expected, "0x%08llx\n", static_cast<long long>(value));
        char out[MAX_VALUE_LINE];
        // The renderer fills out while the arguments are evaluated, so the string is built from
        // finished text.
        ASSERT_EQ(std::string(out, render_value_line(value, out)),
                  std::string(expected, static_cast<std::size_t>(size)));
    }
}

const rendering_case HEADER_LINES[] = {
    {0, "[[transaction]] 0\n"},
    {12, "[[transaction]] 12\n"},
    {-7, "[[transaction]] -7\n"},
    {INT_MAX, "[[transaction]] 2147483647\n"},
    {INT_MIN, "[[transaction]] -2147483648\n"},
};

class HeaderLines : public testing::TestWithParam<rendering_case> {};

TEST_P(HeaderLines, RenderedInSignedDecimal) {
    // The longest header, for INT_MIN, has 28 bytes: 16 up to the space, 11 for the number and the
    // line feed.
    char out[MAX_HEADER_LINE];
    const std::size_t size = render_header_line(GetParam().value, out);
    EXPECT_EQ(std::string(out, size), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(VectorFile, HeaderLines, testing::ValuesIn(HEADER_LINES), printed_name());

TEST(AppendToNewFile, CountOfOneIsThreeLines) {
    temp_dir dir;
    const std::int32_t value = 7;
    ASSERT_EQ(append_transaction((dir / "v.dat").c_str(), 0, std::span(&value, 1)), 0);
    EXPECT_EQ(read_file(dir / "v.dat"), "[[transaction]] 0\n0x00000007\n[[/transaction]]\n");
    // 18 bytes of header, 11 of value and 17 of footer.
    EXPECT_EQ(read_file(dir / "v.dat").size(), 46u);
}

TEST(AppendToNewFile, ThousandValuesMatchReference) {
    temp_dir dir;
    std::vector<std::int32_t> values(1000);
    for (int i = 0; i < 1000; ++i) {
        values[static_cast<std::size_t>(i)] = i * 3;
    }
    ASSERT_EQ(append_transaction((dir / "v.dat").c_str(), 0, values), 0);
    const std::string content = read_file(dir / "v.dat");
    // The values run from 0 to 2997, none negative, so each line takes 11 bytes; the file has
    // 11035.
    EXPECT_EQ(content.size(), 18u + 1000u * 11u + 17u);
    EXPECT_EQ(content, reference_transaction(0, values));
}

TEST(AppendToNewFile, TransactionLargerThanOneWriteBlock) {
    temp_dir dir;
    std::vector<std::int32_t> values;
    for (int i = 0; i < 5000; ++i) {
        // Multiplied as unsigned, where overflow wraps, to get values of both signs. Even at 11
        // bytes a line, 5000 lines exceed 32 KiB.
        values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 2654435761u));
    }
    ASSERT_EQ(append_transaction((dir / "v.dat").c_str(), -3, values), 0);
    EXPECT_EQ(read_file(dir / "v.dat"), reference_transaction(-3, values));
}

// The length that write_transaction reports, for transactions of negative values (19 bytes a
// line) within one of its 32 KiB blocks, at the edge where the footer needs a block of its own,
// where a value does, and over several blocks: by the file's size and by the reference.
class ReportedLength : public testing::TestWithParam<std::size_t> {};

TEST_P(ReportedLength, IsTheTransactionsSizeInTheFile) {
    temp_dir dir;
    // Content already there shows that the reported length covers the new transaction alone, not
    // the whole file.
    const std::string earlier = reference_transaction(7, {1});
    write_file(dir / "v.dat", earlier);
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i < GetParam(); ++i) {
        // From -1 down to -1000000 at the lowest, so that each line takes 19 bytes and the block
        // edges can be computed.
        values.push_back(-1 - static_cast<std::int32_t>(i * 40503u % 1000000u));
    }
    const int fd = open((dir / "v.dat").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint64_t written = 0;
    EXPECT_EQ(write_transaction(fd, -12, values, &written), 0);
    close(fd);
    const std::string expected = reference_transaction(-12, values);
    EXPECT_EQ(written, expected.size());
    EXPECT_EQ(std::filesystem::file_size(dir / "v.dat"), earlier.size() + written);
    EXPECT_EQ(read_file(dir / "v.dat"), earlier + expected);
}

// The header for -12 has 20 bytes and a block 32768. 1722 values end at 32738, and the footer's 17
// still fit; 1723 end at 32757, where the footer no longer fits; 1724 would end at 32776, past the
// block.
INSTANTIATE_TEST_SUITE_P(VectorFile, ReportedLength, testing::Values(0, 1, 1722, 1723, 1724, 5000),
                         printed_name());

TEST(AppendToExistingFile, EarlierBytesKeptAndNothingInserted) {
    temp_dir dir;
    const std::vector<std::int32_t> values{1, -1};
    // The second text is no vector file: the append does not look at what is there and adds no
    // line feed to separate it.
    for (const std::string& earlier : {reference_transaction(4, {9}), std::string("no line feed")}) {
        write_file(dir / "v.dat", earlier);
        ASSERT_EQ(append_transaction((dir / "v.dat").c_str(), 5, values), 0);
        ASSERT_EQ(append_transaction((dir / "v.dat").c_str(), 6, values), 0);
        EXPECT_EQ(read_file(dir / "v.dat"),
                  earlier + reference_transaction(5, values) + reference_transaction(6, values));
    }
}

TEST(AppendFailure, MissingDirectoryReportsOpenError) {
    temp_dir dir;
    const std::int32_t value = 1;
    EXPECT_EQ(append_transaction((dir / "missing" / "v.dat").c_str(), 0, std::span(&value, 1)), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(AppendFailure, FullDeviceReportsWriteError) {
    temp_dir dir;
    // /dev/full can be opened, but each write to it fails with ENOSPC, so the error comes from the
    // write and not from the open.
    std::filesystem::create_symlink("/dev/full", dir / "v.dat");
    const std::int32_t value = 1;
    EXPECT_EQ(append_transaction((dir / "v.dat").c_str(), 0, std::span(&value, 1)), ENOSPC);
}

TEST(AppendFailure, WriteCutShortLeavesFileAsBefore) {
    temp_dir dir;
    const std::string earlier = reference_transaction(0, {1, 2, 3});
    write_file(dir / "v.dat", earlier);
    const std::vector<std::int32_t> values(1000, 5);
    // The limit lets the write start but not finish; the child reports what the append returned.
    const pid_t child = fork();
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets the write fail
        // with EFBIG.
        std::signal(SIGXFSZ, SIG_IGN);
        // The new transaction needs 11035 bytes, so it breaks off after 5000. The limit is set in
        // the child alone and does not bind the other tests.
        const rlim_t size = earlier.size() + 5000;
        const rlimit limit{size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips exit handlers and destructors, so the child does not clean up the folder
        // that the parent still uses.
        _exit(append_transaction((dir / "v.dat").c_str(), 1, values) == EFBIG ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "append did not report EFBIG";
    // The part that was written before the error has to be gone again.
    EXPECT_EQ(read_file(dir / "v.dat"), earlier);
}

}  // namespace
