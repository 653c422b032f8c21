#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "recording/vector_file.h"
#include "tests/support/test_support.h"

namespace {

struct read_all {
    std::vector<vector_transaction> transactions;
    std::optional<failure> problem;
};

read_all read_file_transactions(const std::string& path) {
    vector_reader reader(path);
    read_all result;
    vector_transaction t;
    while (reader.next(t)) {
        result.transactions.push_back(t);
    }
    result.problem = reader.problem();
    return result;
}

TEST(ValidFiles, ValuesAndNumbersReadBack) {
    temp_dir dir;
    const std::vector<std::int32_t> values{0, 1, 8, 1000, INT_MAX, -1, -2, INT_MIN, 0x0abcdef0, -0x12345678};
    write_file(dir / "v.dat", reference_transaction(0, values) + reference_transaction(-7, {5}) +
                                  reference_transaction(INT_MIN, {}) + reference_transaction(INT_MAX, {-3}));
    const read_all r = read_file_transactions(dir / "v.dat");
    ASSERT_FALSE(r.problem) << r.problem->what();
    ASSERT_EQ(r.transactions.size(), 4u);
    EXPECT_EQ(r.transactions[0].values, values);
    EXPECT_EQ(r.transactions[0].line, 1u);
    EXPECT_EQ(r.transactions[1].number, -7);
    EXPECT_EQ(r.transactions[1].line, 1u + values.size() + 2);
    EXPECT_EQ(r.transactions[2].number, INT_MIN);
    EXPECT_TRUE(r.transactions[2].values.empty());
    EXPECT_EQ(r.transactions[3].number, INT_MAX);
    EXPECT_EQ(r.transactions[3].values, std::vector<std::int32_t>{-3});
}

TEST(ValidFiles, EmptyFileHoldsNoTransaction) {
    temp_dir dir;
    write_file(dir / "v.dat", "");
    const read_all r = read_file_transactions(dir / "v.dat");
    EXPECT_FALSE(r.problem);
    EXPECT_TRUE(r.transactions.empty());
}

TEST(ValidFiles, LinesAcrossReadBlocks) {
    temp_dir dir;
    std::vector<std::int32_t> values;
    for (std::uint32_t i = 0; i < 150000; ++i) {
        values.push_back(static_cast<std::int32_t>(i * 2654435761u));
    }
    std::string content;
    for (int t = 0; t < 3; ++t) {
        content += reference_transaction(t, values);
    }
    write_file(dir / "v.dat", content);
    const read_all r = read_file_transactions(dir / "v.dat");
    ASSERT_FALSE(r.problem) << r.problem->what();
    ASSERT_EQ(r.transactions.size(), 3u);
    for (const auto& t : r.transactions) {
        EXPECT_EQ(t.values, values);
    }
}

TEST(UnreadableFiles, MissingFileIsNamed) {
    temp_dir dir;
    const read_all r = read_file_transactions(dir / "none.dat");
    ASSERT_TRUE(r.problem);
    EXPECT_EQ(r.problem->kind(), failure_kind::system);
    EXPECT_EQ(r.problem->what(), (dir / "none.dat").string() + ": No such file or directory");
}

struct malformed_case {
    const char* name;
    std::string content;
    std::string message;  // after "PATH:"
};

void PrintTo(const malformed_case& c, std::ostream* out) {
    *out << c.name;
}

const std::string T0 = "[[transaction]] 0\n";
const std::string END = "[[/transaction]]\n";
const std::string GOOD = T0 + "0x00000001\n" + END;
const std::string NUMBER_RULE =
    "the transaction number must be a signed 32-bit decimal, as in \"[[transaction]] 12\" or "
    "\"[[transaction]] -3\", with no plus sign, leading zero or trailing text";
const std::string DIGITS_RULE = "a value line must be 0x and 8 or 16 lowercase hexadecimal digits";

const malformed_case MALFORMED[] = {
    {"CarriageReturnInHeader", "[[transaction]] 0\r\n0x00000001\n" + END, "1: carriage return in line"},
    {"CarriageReturnInValue", T0 + "0x00000001\r\n" + END, "2: carriage return in line"},
    {"CarriageReturnAtEnd", GOOD + "\r", "4: carriage return in line"},
    {"EmptyLineInTransaction", T0 + "\n" + END, "2: empty line (transaction 0 opened at line 1)"},
    {"EmptyLineBetweenTransactions", GOOD + "\n" + GOOD, "4: empty line"},
    {"LastLineWithoutLineFeed", T0 + "0x00000001\n[[/transaction]]", "3: the last line has no line feed"},
    {"ValueOutsideTransaction", GOOD + "0x00000002\n", "4: value line outside a transaction"},
    {"HeaderInsideTransaction", T0 + "0x00000001\n[[transaction]] 1\n" + END,
     "3: header line inside an open transaction; the footer is missing (transaction 0 opened at line 1)"},
    {"FooterWithoutHeader", GOOD + END, "4: footer line with no open transaction"},
    {"EndInsideTransaction", GOOD + "[[transaction]] 1\n0x00000001\n",
     "6: the file ends inside transaction 1 opened at line 4"},
    {"EndRightAfterHeader", T0, "2: the file ends inside transaction 0 opened at line 1"},
    {"SevenDigits", T0 + "0x0000001\n" + END, "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"NineDigits", T0 + "0x000000001\n" + END, "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"UppercaseDigit", T0 + "0x0000000A\n" + END, "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"NotAHexDigit", T0 + "0xfffffffffffffffg\n" + END,
     "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"NoDigits", T0 + "0x\n" + END, "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"LongValueLine", T0 + "0x" + std::string(100, '0') + "\n" + END,
     "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
    {"EightDigitsAboveLargest", T0 + "0x80000000\n" + END,
     "2: value 0x80000000 is above 2147483647; a negative value is written with 16 digits (transaction 0 "
     "opened at line 1)"},
    {"SixteenDigitsWithoutSignExtension", T0 + "0x0000000000000001\n" + END,
     "2: a 16-digit value must begin with eight f (the sign extension of a negative value) (transaction 0 "
     "opened at line 1)"},
    {"SixteenDigitsNonNegativeLowHalf", T0 + "0xffffffff7fffffff\n" + END,
     "2: 16-digit value 0xffffffff7fffffff has a non-negative low half; a value of 0 or more is written "
     "with 8 digits (transaction 0 opened at line 1)"},
    {"NumberWithPlusSign", "[[transaction]] +1\n", "1: " + NUMBER_RULE},
    {"NumberWithLeadingZero", "[[transaction]] 01\n", "1: " + NUMBER_RULE},
    {"MinusZero", "[[transaction]] -0\n", "1: " + NUMBER_RULE},
    {"NumberAboveLargest", "[[transaction]] 2147483648\n", "1: " + NUMBER_RULE},
    {"NumberBelowSmallest", "[[transaction]] -2147483649\n", "1: " + NUMBER_RULE},
    {"TextAfterNumber", "[[transaction]] 1 \n", "1: " + NUMBER_RULE},
    {"NoNumber", "[[transaction]] \n", "1: " + NUMBER_RULE},
    {"NoSpaceOrNumber", "[[transaction]]\n", "1: " + NUMBER_RULE},
    {"TwoSpaces", "[[transaction]]  1\n", "1: " + NUMBER_RULE},
    {"OtherLine", GOOD + "hello\n", "4: not a header, value or footer line"},
    {"OtherPrefixBeforeEndOfFile", T0 + "1x7ffffff0\n" + END,
     "2: not a header, value or footer line (transaction 0 opened at line 1)"},
    {"FooterWithTrailingSpace", T0 + "[[/transaction]] \n",
     "2: not a header, value or footer line (transaction 0 opened at line 1)"},
    {"NulByte",
     T0 +
         std::string("0x0000\0"
                     "001\n",
                     11) +
         END,
     "2: " + DIGITS_RULE + " (transaction 0 opened at line 1)"},
};

class MalformedFiles : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedFiles, StopWithFileLineAndReason) {
    temp_dir dir;
    write_file(dir / "v.dat", GetParam().content);
    const read_all r = read_file_transactions(dir / "v.dat");
    ASSERT_TRUE(r.problem);
    EXPECT_EQ(r.problem->kind(), failure_kind::malformed);
    EXPECT_EQ(std::string(r.problem->what()), (dir / "v.dat").string() + ":" + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(VectorReader, MalformedFiles, testing::ValuesIn(MALFORMED),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
