// Values of every element type in the vector files, as the writer writes them and the reader takes
// them back, and the rules by which two values of a type are compared.

#include "recording/element_type.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "recording/vector_file.h"
#include "tests/support/test_support.h"

namespace {

using limits_d = std::numeric_limits<double>;
using limits_f = std::numeric_limits<float>;

// A type and values at its edges with the lines that the format gives them, spelled out here.
struct typed_lines {
    element_type type;
    // The values in 64-bit form, as word_of gives them. NaNs with a chosen payload are given as
    // plain bit patterns instead, so that no float operation can alter them.
    std::vector<std::uint64_t> words;
    // Parallel to words: lines[i] is the text of words[i], without its newline.
    std::vector<const char*> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// typed_lines. A failing parameter is then shown by its type name and not as raw bytes.
void PrintTo(const typed_lines& c, std::ostream* out) {
    *out << type_name(c.type);
}

// Signed integers are sign-extended to 64 bits before they are printed, so int8 -128 (0x80) takes
// 16 digits while 127 takes the minimum of eight. Unsigned values and float bit patterns are
// zero-extended: -0.0f is 0x80000000 in eight digits. The digits grow one at a time beyond eight,
// as with 0x100000000, which has nine.
const typed_lines EDGES[] = {
    {element_type::int8,
     {word_of<std::int8_t>(-128), word_of<std::int8_t>(127), word_of<std::int8_t>(-1), word_of<std::int8_t>(0)},
     {"0xffffffffffffff80", "0x0000007f", "0xffffffffffffffff", "0x00000000"}},
    {element_type::int16,
     {word_of<std::int16_t>(-32768), word_of<std::int16_t>(32767), word_of<std::int16_t>(-1), word_of<std::int16_t>(0)},
     {"0xffffffffffff8000", "0x00007fff", "0xffffffffffffffff", "0x00000000"}},
    {element_type::int32,
     {word_of<std::int32_t>(INT32_MIN), word_of<std::int32_t>(INT32_MAX), word_of<std::int32_t>(-1),
      word_of<std::int32_t>(0)},
     {"0xffffffff80000000", "0x7fffffff", "0xffffffffffffffff", "0x00000000"}},
    {element_type::int64,
     {word_of<std::int64_t>(INT64_MIN), word_of<std::int64_t>(INT64_MAX), word_of<std::int64_t>(-1),
      word_of<std::int64_t>(0), word_of<std::int64_t>(0x100000000)},
     {"0x8000000000000000", "0x7fffffffffffffff", "0xffffffffffffffff", "0x00000000", "0x100000000"}},
    {element_type::uint8,
     {word_of<std::uint8_t>(0), word_of<std::uint8_t>(255), word_of<std::uint8_t>(128)},
     {"0x00000000", "0x000000ff", "0x00000080"}},
    {element_type::uint16, {word_of<std::uint16_t>(0), word_of<std::uint16_t>(65535)}, {"0x00000000", "0x0000ffff"}},
    {element_type::uint32,
     {word_of<std::uint32_t>(0), word_of<std::uint32_t>(UINT32_MAX), word_of<std::uint32_t>(0x80000000u)},
     {"0x00000000", "0xffffffff", "0x80000000"}},
    {element_type::uint64,
     {word_of<std::uint64_t>(0), word_of<std::uint64_t>(UINT64_MAX), word_of<std::uint64_t>(0xf00000000ull)},
     {"0x00000000", "0xffffffffffffffff", "0xf00000000"}},
    {element_type::float32,
     {word_of(0.0f), word_of(-0.0f), word_of(limits_f::infinity()), word_of(-limits_f::infinity()),
      word_of(limits_f::quiet_NaN()), word_of(-limits_f::quiet_NaN()), 0x7f800001u, 0x7fc00123u,
      word_of(limits_f::denorm_min()), word_of(limits_f::max()), word_of(limits_f::lowest()), word_of(1.0f)},
     {"0x00000000", "0x80000000", "0x7f800000", "0xff800000", "0x7fc00000", "0xffc00000", "0x7f800001",
      "0x7fc00123", "0x00000001", "0x7f7fffff", "0xff7fffff", "0x3f800000"}},
    {element_type::float64,
     {word_of(0.0), word_of(-0.0), word_of(limits_d::infinity()), word_of(-limits_d::infinity()),
      word_of(limits_d::quiet_NaN()), 0x7ff0000000000001ull, 0xfff8000000000abcull, word_of(limits_d::denorm_min()),
      word_of(limits_d::max()), word_of(-1.0), word_of(12.5)},
     {"0x00000000", "0x8000000000000000", "0x7ff0000000000000", "0xfff0000000000000", "0x7ff8000000000000",
      "0x7ff0000000000001", "0xfff8000000000abc", "0x00000001", "0x7fefffffffffffff", "0xbff0000000000000",
      "0x4029000000000000"}},
};

class Edges : public testing::TestWithParam<typed_lines> {};

// Writes two transactions to one file, compares the bytes with text built from the table, then
// reads the first back as words and the second as an outline. Reading both ways from one reader
// shows that each leaves it at the start of what follows.
TEST_P(Edges, WrittenAndReadBackByteForByte) {
    const typed_lines& c = GetParam();
    // The loops below walk the two lists separately, so a row with a missing line has to stop
    // here.
    ASSERT_EQ(c.words.size(), c.lines.size());
    temp_dir dir;
    const std::string path = (dir / "v.dat").string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_word_transaction(fd, 3, c.words), 0);
    // The same words in reverse, so that a transaction written in the wrong order, or the first
    // one repeated, shows up in the text comparison.
    ASSERT_EQ(write_word_transaction(fd, 4, std::vector<std::uint64_t>(c.words.rbegin(), c.words.rend())), 0);
    close(fd);
    std::string expected = "[[transaction]] 3\n";
    for (const char* line : c.lines) expected += std::string(line) + "\n";
    expected += "[[/transaction]]\n[[transaction]] 4\n";
    for (auto line = c.lines.rbegin(); line != c.lines.rend(); ++line) expected += std::string(*line) + "\n";
    expected += "[[/transaction]]\n";
    EXPECT_EQ(read_file(path), expected);

    vector_reader reader(path);
    // The type must be set before the first read, since it decides which value lines are accepted.
    reader.expect(c.type);
    word_transaction t;
    // The streamed message is evaluated only when the assertion fails, so problem() is not
    // dereferenced after a successful read.
    ASSERT_TRUE(reader.next_words(t)) << reader.problem()->what();
    EXPECT_EQ(t.number, 3);
    EXPECT_EQ(t.words, c.words);
    transaction_outline outline;
    ASSERT_TRUE(reader.next_outline(outline)) << reader.problem()->what();
    // An outline gives the count of the values, not the values themselves.
    EXPECT_EQ(outline.values, c.words.size());
    // False together with no problem is the normal end of the file; a refused line also returns
    // false but leaves a problem, so both have to be checked.
    EXPECT_FALSE(reader.next_words(t));
    EXPECT_FALSE(reader.problem());
    for (const std::uint64_t word : c.words) {
        char line[MAX_VALUE_LINE];
        char printed[32];
        // The longest line is 0x, 16 digits and a newline, 19 characters and the terminator, which
        // fits the 32 bytes.
        std::snprintf(printed, sizeof printed, "0x%08llx\n", static_cast<unsigned long long>(word));
        // render_word_line fills the buffer and returns the length, and both happen before the
        // string is constructed from them. The length is passed explicitly, so the buffer needs no
        // terminator.
        EXPECT_EQ(std::string(line, render_word_line(word, line)), printed);
    }
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, Edges, testing::ValuesIn(EDGES), printed_name());

// A file of int32 values reads the same through either reading, and int32 words write what the
// int32 writer writes.
TEST(Int32Words, SameBytesAndValuesAsTheInt32Reading) {
    temp_dir dir;
    // Both ends of the range, and 0x0abcdef0, whose leading zero must be kept to fill eight
    // digits. -0x12345678 becomes 0xffffffffedcba988 once sign-extended.
    const std::vector<std::int32_t> values{0, 1, -1, INT32_MIN, INT32_MAX, 0x0abcdef0, -0x12345678};
    std::vector<std::uint64_t> words;
    for (const std::int32_t v : values) words.push_back(word_of(v));
    const std::string path = (dir / "v.dat").string();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_word_transaction(fd, 0, words), 0);
    close(fd);
    EXPECT_EQ(read_file(path), reference_transaction(0, values));
    // No expect() here: the reader is left at its default type, which must accept int32 lines and
    // give them back sign-extended.
    vector_reader reader(path);
    word_transaction t;
    ASSERT_TRUE(reader.next_words(t));
    EXPECT_EQ(t.words, words);
}

// A line that another type's writer could write, or none could, in a file of a type.
struct refusal {
    const char* name;
    element_type type;
    const char* line;
    const char* message;  // after "PATH:2: "
};

void PrintTo(const refusal& c, std::ostream* out) {
    *out << c.name;
}

// Two kinds of refusal. Well-formed lines outside the type name the value: 0x00000080 is 128, too
// large for int8, and 0xffffffffffffff7f has its upper bits set while bit 7 is clear, so it is no
// sign extension. Malformed lines get the same format message whatever the type: 0x0100000000 has
// ten digits and starts with a zero, which the writer would have dropped.
const refusal REFUSALS[] = {
    {"Int8Above127", element_type::int8, "0x00000080",
     "value 0x00000080 is no int8: an int8 is written as the 64-bit sign extension of its 8 bits (0x00000000 to "
     "0x0000007f, 0xffffffffffffff80 to 0xffffffffffffffff) (transaction 0 opened at line 1)"},
    {"Int8NotSignExtended", element_type::int8, "0xffffffffffffff7f",
     "value 0xffffffffffffff7f is no int8: an int8 is written as the 64-bit sign extension of its 8 bits "
     "(0x00000000 to 0x0000007f, 0xffffffffffffff80 to 0xffffffffffffffff) (transaction 0 opened at line 1)"},
    {"Int16Above32767", element_type::int16, "0x00008000",
     "value 0x00008000 is no int16: an int16 is written as the 64-bit sign extension of its 16 bits (0x00000000 "
     "to 0x00007fff, 0xffffffffffff8000 to 0xffffffffffffffff) (transaction 0 opened at line 1)"},
    {"Uint8Above255", element_type::uint8, "0x00000100",
     "value 0x00000100 is no uint8: a uint8 is at most 0x000000ff (transaction 0 opened at line 1)"},
    {"Uint32SignExtended", element_type::uint32, "0xffffffffffffffff",
     "value 0xffffffffffffffff is no uint32: a uint32 is at most 0xffffffff (transaction 0 opened at line 1)"},
    {"FloatOf16Digits", element_type::float32, "0x3ff0000000000000",
     "value 0x3ff0000000000000 is no float: a float's bit pattern is 32 bits, written with 8 digits "
     "(transaction 0 opened at line 1)"},
    {"Int64LeadingZero", element_type::int64, "0x0100000000",
     "a value line must be 0x and 8 to 16 lowercase hexadecimal digits, with no leading zero before the last "
     "eight (transaction 0 opened at line 1)"},
    {"DoubleOf17Digits", element_type::float64, "0x10000000000000000",
     "a value line must be 0x and 8 to 16 lowercase hexadecimal digits, with no leading zero before the last "
     "eight (transaction 0 opened at line 1)"},
    {"DoubleUppercase", element_type::float64, "0x3FF0000000000000",
     "a value line must be 0x and 8 to 16 lowercase hexadecimal digits, with no leading zero before the last "
     "eight (transaction 0 opened at line 1)"},
    {"DoubleOfSevenDigits", element_type::float64, "0x0000000",
     "a value line must be 0x and 8 to 16 lowercase hexadecimal digits, with no leading zero before the last "
     "eight (transaction 0 opened at line 1)"},
};

class Refusals : public testing::TestWithParam<refusal> {};

// Checks the whole message in four combinations: a long and a short transaction, each read as
// words and as an outline.
TEST_P(Refusals, NameFileLineValueAndType) {
    const refusal& c = GetParam();
    temp_dir dir;
    const std::string path = (dir / "v.dat").string();
    // The refused line first in a long transaction (read in the fast loop) and last in a short one
    // (read line by line at the end of the file): refused alike.
    std::string many;
    for (int i = 0; i < 100; ++i) many += "0x00000001\n";
    for (const std::string& content : {"[[transaction]] 0\n" + std::string(c.line) + "\n" + many + "[[/transaction]]\n",
                                       "[[transaction]] 0\n" + std::string(c.line) + "\n[[/transaction]]\n"}) {
        write_file(path, content);
        // The outline keeps no values, yet it must check them just as strictly and give the same
        // message. A new reader for each pass keeps one reading's problem from being taken for the
        // other's.
        for (const bool outline : {false, true}) {
            vector_reader reader(path);
            reader.expect(c.type);
            word_transaction t;
            transaction_outline o;
            EXPECT_FALSE(outline ? reader.next_outline(o) : reader.next_words(t));
            ASSERT_TRUE(reader.problem());
            EXPECT_EQ(reader.problem()->what(), path + ":2: " + c.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, Refusals, testing::ValuesIn(REFUSALS), printed_name());

// Every line one character away from a value line of each type: the reader takes it exactly when
// printf's "0x%08llx" writes it for a word of the type, and then as that word, whether the line is
// read in the reader's fast loop or alone at the end of the file.
TEST(WordLineMutations, AcceptedExactlyWhenTheWriterWritesThemForTheType) {
    temp_dir dir;
    const std::string path = (dir / "v.dat").string();
    // Values on both sides of the limits where types part: 0x7f and 0x80 for int8, 0x7fffffff and
    // 0x80000000 for int32, 0x100000000 as the first with nine digits, and sign-extended
    // negatives. The last is 12.5 as a double.
    const std::uint64_t words[] = {0, 0x7f, 0x80, 0xffffffffffffff80ull, 0x7fffffff, 0x80000000, 0x3f800000,
                                   0x100000000ull, 0xfffffffffffffffeull, 0x4029000000000000ull};
    // A zero can create a forbidden leading zero, f gives another valid digit, F is a digit in the
    // wrong case and x is no digit at all. Where the replacement equals the character already
    // there, the line stays unchanged, so correct lines are tested too.
    const char replacements[] = {'0', 'f', 'F', 'x'};
    for (const element_type type : ELEMENT_TYPES) {
        for (const std::uint64_t word : words) {
            char printed[32];
            std::snprintf(printed, sizeof printed, "0x%08llx", static_cast<unsigned long long>(word));
            const std::string line = printed;
            for (std::size_t at = 0; at < line.size(); ++at) {
                for (const char c : replacements) {
                    std::string mutated = line;
                    mutated[at] = c;
                    std::optional<std::uint64_t> taken;  // the word that the writer gives that line
                    // strtoull alone is too lenient to be the judge: it takes a second 0x prefix
                    // and uppercase digits, and stops quietly at a bad character. This check lets
                    // through only lowercase digits, at most 16 of them, so the parse cannot
                    // overflow.
                    if (mutated.size() >= 10 && mutated.size() <= 18 && mutated.compare(0, 2, "0x") == 0 &&
                        mutated.find_first_not_of("0123456789abcdef", 2) == std::string::npos) {
                        const std::uint64_t parsed = std::strtoull(mutated.c_str() + 2, nullptr, 16);
                        char again[32];
                        std::snprintf(again, sizeof again, "0x%08llx", static_cast<unsigned long long>(parsed));
                        // Printing the parsed number again catches leading zeros: 0x100000000 with
                        // its 1 replaced by 0 parses as 0, which prints as 0x00000000, one digit
                        // shorter, so the line must be refused. word_fits then applies the type:
                        // 0x00000080 is taken for uint8 but not for int8.
                        if (again == mutated && word_fits(type, parsed)) taken = parsed;
                    }
                    for (const bool last : {false, true}) {
                        // The lines added are 0 and 1, which fit every element type, so the
                        // mutated line alone decides whether the read succeeds.
                        const std::string rest = last ? "" : "0x00000000\n0x00000001\n";
                        write_file(path, "[[transaction]] 0\n" + mutated + "\n" + rest + "[[/transaction]]\n");
                        vector_reader reader(path);
                        reader.expect(type);
                        word_transaction t;
                        const bool read = reader.next_words(t);
                        // This must be an ASSERT: it ends the test on a mismatch, so that taken is
                        // known to hold a value when it is dereferenced below.
                        ASSERT_EQ(read, taken.has_value()) << type_name(type) << " " << mutated;
                        if (read) {
                            ASSERT_EQ(t.words.front(), *taken) << type_name(type) << " " << mutated;
                        }
                    }
                }
            }
        }
    }
}

// The steps of std::nextafter from a to b, -0 and +0 being one value to it too.
template <typename T>
std::uint64_t steps(T a, T b) {
    // Walks one representable value at a time, so it suits only values close together. From
    // -denorm_min to denorm_min it counts 2, passing through zero once. Neither argument may be a
    // NaN: a NaN is unequal to everything, so the loop would not end.
    std::uint64_t count = 0;
    // For a float T the infinity is converted from double to float, which keeps it an infinity.
    const T toward = a < b ? limits_d::infinity() : -limits_d::infinity();
    while (a != b) {
        a = std::nextafter(a, toward);
        ++count;
    }
    return count;
}

// For pairs that have a distance only: value() throws when ulp_distance returns nothing, as it
// does for a NaN against a number. Any T other than float is treated as a double.
template <typename T>
std::uint64_t ulps(T a, T b) {
    const element_type type = std::is_same_v<T, float> ? element_type::float32 : element_type::float64;
    return ulp_distance(type, word_of(a), word_of(b)).value();
}

TEST(UlpDistance, CountsTheValuesBetweenAsNextafterSteps) {
    // The value just below 2. The pair built from it runs from the value before this one to the
    // value after 2, three steps, with the spacing doubling at 2.
    const double below_two = std::nextafter(2.0, 0.0);
    const struct {
        double a, b;
    } near[] = {
        {1.0, std::nextafter(1.0, 2.0)},                              // adjacent
        {std::nextafter(below_two, 0.0), std::nextafter(2.0, 4.0)},  // across a power of two
        {-limits_d::denorm_min(), limits_d::denorm_min()},            // across zero
        {-3 * limits_d::denorm_min(), 2 * limits_d::denorm_min()},
        {std::nextafter(limits_d::min(), 1.0), std::nextafter(limits_d::min(), 0.0)},  // normal to subnormal
        {-0.0, 0.0},
        {12.5, 12.500000000000004},
    };
    for (const auto& c : near) {
        // steps is an independent count to check against, as it does no arithmetic on bit
        // patterns. The swapped call after it shows that the order of the arguments does not
        // matter.
        EXPECT_EQ(ulps(c.a, c.b), steps(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(ulps(c.b, c.a), steps(c.a, c.b)) << c.b << " " << c.a;
    }
    // Doubles between 8 and 16 are 2^-49 apart, about 1.8e-15, so a difference of about 4e-15 is
    // two steps.
    EXPECT_EQ(ulps(12.5, 12.500000000000004), 2u);
    // Far apart, counted by the bit patterns' distances from zero on either side.
    EXPECT_EQ(ulps(-1e-300, 1e-300), 2 * (word_of(1e-300)));
    // The widest finite distance: twice 0x7fefffffffffffff is 0xffdffffffffffffe, which still fits
    // in 64 bits.
    EXPECT_EQ(ulps(-limits_d::max(), limits_d::max()), 2 * word_of(limits_d::max()));
    // 1.0 is 0x3ff0000000000000 and 2.0 is 0x4000000000000000, which differ by 2^52. That is far
    // too many to walk with steps, so the number is given directly.
    EXPECT_EQ(ulps(1.0, 2.0), 1ull << 52);  // one binade
    EXPECT_EQ(ulps(1.0f, 2.0f), 1ull << 23);
    EXPECT_EQ(ulps(1.0f, std::nextafter(1.0f, 2.0f)), 1u);
    EXPECT_EQ(ulps(-limits_f::denorm_min(), limits_f::denorm_min()), steps(-limits_f::denorm_min(), limits_f::denorm_min()));
    EXPECT_EQ(ulps(std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 1.0f)), 2u);
    // Infinity's bit pattern follows directly on that of the largest finite value, so the distance
    // is 1. A match by ulp therefore needs its own rule for infinities, tested in MATCHES.
    EXPECT_EQ(ulps(limits_d::max(), limits_d::infinity()), 1u);
    // NaNs: every NaN is at 0 from every NaN, and at no distance from a number.
    EXPECT_EQ(ulp_distance(element_type::float64, 0x7ff8000000000000ull, 0xfff0000000000001ull), 0u);
    EXPECT_EQ(ulp_distance(element_type::float32, 0x7fc00000u, 0x7f800001u), 0u);
    EXPECT_FALSE(ulp_distance(element_type::float64, 0x7ff8000000000000ull, word_of(1.0)));
    // The two patterns are neighbours, 0x7f800000 and 0x7f800001, but the second is a NaN, so
    // subtracting the bits without testing for NaN would wrongly give 1.
    EXPECT_FALSE(ulp_distance(element_type::float32, word_of(limits_f::infinity()), 0x7f800001u));
}

struct match_case {
    const char* name;
    element_type type;
    compare_rule rule;
    std::uint64_t expected, actual;
    bool match;
};

void PrintTo(const match_case& c, std::ostream* out) {
    *out << c.name;
}

// A default-constructed rule is the exact one, which compares bits.
constexpr compare_rule EXACT{};
constexpr compare_rule ULP0{compare_kind::ulp, 0};
constexpr compare_rule ULP2{compare_kind::ulp, 2};
constexpr compare_rule ABS{compare_kind::abs, 0.25};
constexpr compare_rule REL{compare_kind::rel, 0.01};
// Computed at run time, and used by the initializer of MATCHES. Namespace-scope variables of one
// file are initialized in the order of their definitions, so this must stay above that table.
const double NEXT = std::nextafter(1.0, 2.0);

// The bounds are inclusive: 1.0 and 1.25 match at 0.25. For rel, 100 and 101 differ by 1, within
// 0.01 of either, while 100 and 102 differ by 2, beyond 1.02. Infinity matches itself though
// infinity minus infinity is a NaN, so equality has to be settled before any subtraction. Infinity
// against the maximum is one ulp and still no match. Integers ignore a tolerance: 1 and 2 differ
// even under ULP2.
const match_case MATCHES[] = {
    {"ExactZeroSigns", element_type::float64, EXACT, word_of(0.0), word_of(-0.0), false},
    {"Ulp0ZeroSigns", element_type::float64, ULP0, word_of(0.0), word_of(-0.0), true},
    {"Ulp0Adjacent", element_type::float64, ULP0, word_of(1.0), word_of(NEXT), false},
    {"Ulp2TwoApart", element_type::float64, ULP2, word_of(1.0), word_of(std::nextafter(NEXT, 2.0)), true},
    {"Ulp2ThreeApart", element_type::float64, ULP2, word_of(1.0),
     word_of(std::nextafter(std::nextafter(NEXT, 2.0), 2.0)), false},
    {"Ulp2AcrossZero", element_type::float32, ULP2, word_of(-limits_f::denorm_min()), word_of(limits_f::denorm_min()),
     true},
    {"NanPayloadsUnderUlp", element_type::float64, ULP0, 0x7ff8000000000000ull, 0xfff0000000000001ull, true},
    {"NanPayloadsExact", element_type::float64, EXACT, 0x7ff8000000000000ull, 0xfff0000000000001ull, false},
    {"NanAgainstNumber", element_type::float32, ABS, 0x7fc00000u, word_of(1.0f), false},
    {"InfinityAgainstMax", element_type::float64, ULP2, word_of(limits_d::infinity()), word_of(limits_d::max()),
     false},
    {"InfinityItself", element_type::float64, REL, word_of(limits_d::infinity()), word_of(limits_d::infinity()),
     true},
    {"InfinitiesOfTwoSigns", element_type::float32, ABS, word_of(limits_f::infinity()),
     word_of(-limits_f::infinity()), false},
    {"AbsWithin", element_type::float64, ABS, word_of(1.0), word_of(1.25), true},
    {"AbsBeyond", element_type::float64, ABS, word_of(1.0), word_of(1.3), false},
    {"RelWithin", element_type::float64, REL, word_of(100.0), word_of(101.0), true},
    {"RelBeyond", element_type::float32, REL, word_of(100.0f), word_of(102.0f), false},
    {"ToleranceOnIntegersIsExact", element_type::int32, ULP2, word_of(1), word_of(2), false},
    {"IntegersEqual", element_type::uint8, EXACT, word_of<std::uint8_t>(7), word_of<std::uint8_t>(7), true},
};

class Matches : public testing::TestWithParam<match_case> {};

TEST_P(Matches, AsTheRuleSays) {
    const match_case& c = GetParam();
    EXPECT_EQ(values_match(c.type, c.rule, c.expected, c.actual), c.match);
    EXPECT_EQ(values_match(c.type, c.rule, c.actual, c.expected), c.match);  // symmetric
}

INSTANTIATE_TEST_SUITE_P(CompareRules, Matches, testing::ValuesIn(MATCHES), printed_name());

TEST(DifferenceText, NamesValuesBitsDistanceAndBound) {
    // The distance comes from the bits, which end in 0 and 2, so it is 2 where the rule allows 1.
    // The decimals are the shortest that still tell the two values apart.
    EXPECT_EQ(difference_text(element_type::float64, {compare_kind::ulp, 1}, word_of(12.5),
                              word_of(12.500000000000004)),
              "expected 12.5 (0x4029000000000000), actual 12.500000000000004 (0x4029000000000002) (2 ulp; at most 1)");
    // The two zeros are 0 ulp apart and yet differ under the exact rule, so the sign and the bits
    // in the text are what explain the mismatch.
    EXPECT_EQ(difference_text(element_type::float32, {}, word_of(0.0f), word_of(-0.0f)),
              "expected 0 (0x00000000), actual -0 (0x80000000) (0 ulp; compared exactly)");
    // 1.5 lies halfway through the binade from 1 to 2, so the distance is 2^51, or
    // 2251799813685248. An abs rule adds the plain difference, the quantity that its bound limits.
    EXPECT_EQ(difference_text(element_type::float64, {compare_kind::abs, 0.25}, word_of(1.0), word_of(1.5)),
              "expected 1 (0x3ff0000000000000), actual 1.5 (0x3ff8000000000000) (2251799813685248 ulp, 0.5 apart; "
              "at most 0.25 apart)");
    // For an infinity the text gives the reason in place of the bound, since one ulp next to a
    // relative tolerance would look like a match.
    EXPECT_EQ(difference_text(element_type::float64, {compare_kind::rel, 0.01}, word_of(limits_d::infinity()),
                              word_of(limits_d::max())),
              "expected inf (0x7ff0000000000000), actual 1.7976931348623157e+308 (0x7fefffffffffffff) (1 ulp; an "
              "infinity equals only itself)");
    // A NaN has no distance from a number, so the text says so where the ulp count would stand.
    EXPECT_EQ(difference_text(element_type::float32, {compare_kind::ulp, 4}, 0x7fc00000u, word_of(1.0f)),
              "expected nan (0x7fc00000), actual 1 (0x3f800000) (a NaN against a number; at most 4)");
    // Integers get neither a distance nor a rule, as they are compared exactly in any case. The
    // bits shown are the sign-extended word, not the eight bits of the type.
    EXPECT_EQ(difference_text(element_type::int8, {}, word_of<std::int8_t>(-3), word_of<std::int8_t>(4)),
              "expected -3 (0xfffffffffffffffd), actual 4 (0x00000004)");
}

// A circuit's port carries a value's own bits at its type's width, and the word comes back by the
// writer rule: sign extension for the signed integers alone, bits above the width ignored.
TEST(PortBits, CutToTheWidthAndWidenedBackByTheWriterRule) {
    struct port_bits {
        element_type type;
        std::uint64_t word, bits, junk;  // junk: bits above the width, ignored on the way back
    };
    // For int8 0x80 with junk 0x100, the port carries 0x180: the low eight bits are 0x80, bit 7 is
    // set, and the word is 0xffffffffffffff80. The reverse case is 0x7f under junk that sets all
    // upper bits, which must still come back as 0x7f. The 64-bit types have no bits above their
    // width, so their junk is 0.
    const port_bits CASES[] = {
        {element_type::int8, 0xffffffffffffffffULL, 0xff, 0xab00},
        {element_type::int8, 0xffffffffffffff80ULL, 0x80, 0x100},
        {element_type::int8, 0x7f, 0x7f, 0xffffffffffffff00ULL},
        {element_type::uint8, 0xff, 0xff, 0xff00},
        {element_type::int16, 0xffffffffffff8000ULL, 0x8000, 0x10000},
        {element_type::uint16, 0xffff, 0xffff, 0xf0000},
        {element_type::int32, 0xffffffff80000000ULL, 0x80000000, 0x100000000ULL},
        {element_type::uint32, 0x80000000, 0x80000000, 0xff00000000ULL},
        {element_type::float32, 0x80000000, 0x80000000, 0xffffffff00000000ULL},  // -0.0f: zero-extended
        {element_type::float32, 0xff800000, 0xff800000, 0x100000000ULL},        // -inf
        {element_type::int64, 0x8000000000000000ULL, 0x8000000000000000ULL, 0},
        {element_type::uint64, 0xffffffffffffffffULL, 0xffffffffffffffffULL, 0},
        {element_type::float64, 0xfff0000000000001ULL, 0xfff0000000000001ULL, 0},
    };
    for (const port_bits& c : CASES) {
        const std::string name(type_name(c.type));
        EXPECT_EQ(bits_of_word(c.type, c.word), c.bits) << name;
        EXPECT_EQ(word_of_bits(c.type, c.bits), c.word) << name;
        EXPECT_EQ(word_of_bits(c.type, c.bits | c.junk), c.word) << name;
        // Whatever lies above the width, the word made from a port's bits is one that the writer
        // could have written for that type.
        EXPECT_TRUE(word_fits(c.type, word_of_bits(c.type, c.bits | c.junk))) << name;
    }
}

// A float's or double's shortest decimal reads back as the same bits; integers in decimal.
TEST(ShownValues, ShortestDecimalsReadBackExactly) {
    // A fixed seed, so a failure repeats on the next run with the same words.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A linear congruential step. The unsigned multiplication wraps modulo 2^64, which the
        // language defines and the sequence relies on.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t word = state;
        const double d = value_of<double>(word);
        // The float comes from the upper half because the low bits of such a generator repeat
        // after short periods.
        const float f = value_of<float>(word >> 32);
        // NaNs are left out because their text does not carry the payload, so the bits could not
        // be restored from it.
        if (!std::isnan(d)) {
            // Comparing words and not values also catches a lost minus sign on zero, as -0.0 ==
            // 0.0 holds.
            ASSERT_EQ(word_of(std::strtod(show_element(element_type::float64, word).c_str(), nullptr)), word);
        }
        if (!std::isnan(f)) {
            ASSERT_EQ(word_of(std::strtof(show_element(element_type::float32, word >> 32).c_str(), nullptr)),
                      word >> 32);
        }
    }
    EXPECT_EQ(show_element(element_type::float64, word_of(0.1)), "0.1");
    // Shortest for a float, not for the double it converts to: 0.1f widened to double would need
    // 0.10000000149011612.
    EXPECT_EQ(show_element(element_type::float32, word_of(0.1f)), "0.1");
    EXPECT_EQ(show_element(element_type::float64, word_of(-0.0)), "-0");
    // The smallest subnormal is about 4.94e-324, but no other double is nearer to 5e-324, so one
    // digit is enough to read it back.
    EXPECT_EQ(show_element(element_type::float64, word_of(limits_d::denorm_min())), "5e-324");
    EXPECT_EQ(show_element(element_type::float32, word_of(-limits_f::infinity())), "-inf");
    EXPECT_EQ(show_element(element_type::int64, word_of<std::int64_t>(INT64_MIN)), "-9223372036854775808");
    // The same 64 bits would be -1 as an int64, so the type alone decides how the word is shown.
    EXPECT_EQ(show_element(element_type::uint64, UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(show_element(element_type::int8, word_of<std::int8_t>(-128)), "-128");
}

}  // namespace
