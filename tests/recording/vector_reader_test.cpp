#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <vector>

#include "recording/vector_chunks.h"
#include "recording/vector_file.h"
#include "tests/support/test_support.h"

namespace {

// What one reading gave: the transactions read before it stopped, and why it stopped, if not at
// the end of the file.
struct read_all {
    std::vector<vector_transaction> transactions;
    std::optional<failure> problem;
};

// The default for most_values is in effect no limit. next() returns false at the end of the file
// and at a problem alike, so problem() has to be asked afterwards to tell the two apart.
read_all read_file_transactions(const std::string& path, std::size_t most_values = SIZE_MAX) {
    vector_reader reader(path);
    reader.limit_values(most_values);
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
    // The streamed text is evaluated only when the assertion fails, so problem is not dereferenced
    // while it is empty.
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
    // 150000 lines take at least 1650000 bytes per transaction. Lines of 11 and 19 bytes are
    // mixed, so the edges of the read blocks do not keep falling at the same place in a line.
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
    // A file that cannot be opened has no line to name, so the message has the path alone before
    // the reason.
    EXPECT_EQ(r.problem->what(), (dir / "none.dat").string() + ": No such file or directory");
}

// content is the whole file; message starts with the line number and must match to the last
// character.
struct malformed_case {
    const char* name;
    std::string content;
    std::string message;  // after "PATH:"
};

void PrintTo(const malformed_case& c, std::ostream* out) {
    *out << c.name;
}

// These strings must stay above MALFORMED: objects of one source file are initialized in order,
// and the table is built from them.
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
    // Compared as a whole, so a change of wording in the reader needs the same change in the
    // table.
    EXPECT_EQ(std::string(r.problem->what()), (dir / "v.dat").string() + ":" + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(VectorReader, MalformedFiles, testing::ValuesIn(MALFORMED),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a line (without its line feed) is one the writer renders: an independent oracle.
bool writer_line(const std::string& line) {
    // The smaller of the size and 2 is subtracted, so a line shorter than 0x gives 0 digits
    // instead of wrapping around.
    const std::size_t digits = line.size() - std::min<std::size_t>(line.size(), 2);
    // Also guards the conversion below: at most 16 plain hexadecimal digits remain, which stoull
    // can read without throwing.
    if (line.rfind("0x", 0) != 0 || (digits != 8 && digits != 16) ||
        line.find_first_not_of("0123456789abcdef", 2) != std::string::npos) {
        return false;
    }
    // Keeps the low 32 bits and renders them anew; a line in the wrong form comes out different.
    // 0x80000000 becomes INT_MIN and is rendered as 0xffffffff80000000, so it is no writer's line.
    const auto value =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoull(line.substr(2), nullptr, 16)));
    char rendered[32];
    std::snprintf(rendered, sizeof rendered, "0x%08llx", static_cast<long long>(value));
    return line == rendered;
}

// Every byte of a value line replaced by every other byte, with whole value lines after it (so
// that the reader's fast path decodes it): accepted exactly when every line is the writer's.
TEST(ValueLineMutations, AcceptedExactlyWhenTheWriterRendersThem) {
    const std::string tail =
        std::string("0x00000001\n").append("0xfffffffffffffff0\n").append("0x7ffffffe\n");
    for (const std::string base :
         {"0x7fffffff", "0xffffffff80000000", "0x00000000", "0xffffffffffffffff", "0x0a9f8e10"}) {
        // The range includes the line feed after base. Replacing that joins the line with the next
        // one, while a line feed put inside base splits it in two.
        for (std::size_t at = 0; at <= base.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string line = base + "\n";
                line[at] = static_cast<char>(byte);
                const std::string body = line + tail;
                bool expected = true;
                // Splits the body anew after the mutation, since the number of lines may have
                // changed, and asks the oracle about each.
                for (std::size_t from = 0, feed; (feed = body.find('\n', from)) != std::string::npos;
                     from = feed + 1) {
                    expected &= writer_line(body.substr(from, feed - from));
                }
                expected &= body.back() == '\n';
                const std::string content = "[[transaction]] 0\n" + body + "[[/transaction]]\n";
                // A file in memory spares the disk the many thousand small files of this loop.
                const int fd = memfd_create("mutation", 0);
                ASSERT_GE(fd, 0);
                // pwrite does not move the file offset, so a reader that starts at the current
                // offset still begins at byte 0.
                ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0),
                          static_cast<ssize_t>(content.size()));
                vector_reader reader(fd, "m");
                transaction_outline t;
                const bool read = reader.next_outline(t);
                // Both conditions count: an outline was delivered and no problem was noted.
                ASSERT_EQ(read && !reader.problem(), expected) << base << ", byte " << at << " = " << byte;
            }
        }
    }
}

// The outline that reading a file from start to end with next() gives: the reference for the
// chunked reading.
file_outline outline_by_next(const std::string& path, std::size_t most_values = SIZE_MAX) {
    const read_all r = read_file_transactions(path, most_values);
    file_outline o;
    for (const auto& t : r.transactions) {
        ++o.transactions;
        // size() is cast to the field's type because std::min needs two arguments of one type.
        o.fewest = std::min<std::uint64_t>(o.fewest, t.values.size());
        o.most = std::max<std::uint64_t>(o.most, t.values.size());
        o.lowest = std::min(o.lowest, t.number);
        o.highest = std::max(o.highest, t.number);
    }
    o.problem = r.problem;
    return o;
}

// With a problem, only its kind and message are given and the counts are left out: two readings
// that stop at the same problem compare equal even if they counted differently before it.
std::string describe(const file_outline& o) {
    if (o.problem) {
        return "problem " + std::to_string(static_cast<int>(o.problem->kind())) + ": " + o.problem->what();
    }
    return std::to_string(o.transactions) + " transactions of " + std::to_string(o.fewest) + " to " +
           std::to_string(o.most) + ", numbers " + std::to_string(o.lowest) + " to " +
           std::to_string(o.highest);
}

// Reads path in chunks of every size from 1 byte to the whole file (sizes spaced out above 300
// bytes), so that a chunk edge falls on every byte, with two or three threads; each reading must give what
// one reading from start to end gives.
void expect_same_at_every_chunk_edge(const std::string& path, std::uint64_t size,
                                     std::size_t most_values = SIZE_MAX) {
    // Computed once by the plain reading; what the file should give is not known here, only that
    // both ways agree.
    const std::string expected = describe(outline_by_next(path, most_values));
    // Up to 300 each size is tried, then each step adds a seventh: 300, 342, 390, 445. Small files
    // are also read with a chunk larger than the file.
    for (std::uint64_t chunk = 1; chunk <= size + 1; chunk += chunk < 300 ? 1 : chunk / 7) {
        // Even chunk sizes run on two threads, odd ones on three.
        const unsigned jobs = 2 + chunk % 2;
        const file_outline o = outline_file(path, chunk_options{jobs, chunk, 0, most_values});
        // A failed ASSERT leaves only this function, so a caller that loops over files goes on
        // with the next.
        ASSERT_EQ(describe(o), expected) << "chunks of " << chunk << " bytes on " << jobs << " threads";
    }
}

// Good transactions before and after each malformed case, so that its problem lands in a later
// chunk, with chunks before and after it.
TEST_P(MalformedFiles, ChunkedReadingFindsTheSameProblemAtEveryChunkEdge) {
    temp_dir dir;
    const std::string content = reference_transaction(3, {1, -2, 3}) + reference_transaction(-4, {}) +
                                GetParam().content + reference_transaction(5, {7, 8});
    write_file(dir / "v.dat", content);
    expect_same_at_every_chunk_edge(dir / "v.dat", content.size());
}

TEST(ChunkedReading, ValidFilesGiveTheSameOutlineAtEveryChunkEdge) {
    temp_dir dir;
    // An empty file, a transaction without values, and a mix of both line lengths with negative
    // and extreme numbers.
    const std::vector<std::string> files = {
        "",
        reference_transaction(0, {}),
        reference_transaction(0, {1, -1, INT_MAX, INT_MIN}) + reference_transaction(-9, {}) +
            reference_transaction(INT_MAX, {5}) + reference_transaction(2, std::vector<std::int32_t>(30, -7)),
    };
    for (const std::string& content : files) {
        write_file(dir / "v.dat", content);
        expect_same_at_every_chunk_edge(dir / "v.dat", content.size());
    }
}

// A limit on values per transaction refuses the line that goes past it, wherever the reads and
// the chunks fall, and never hides a malformed line before it.
TEST(ValueLimit, RefusedAtTheLineThatGoesPastTheLimit) {
    temp_dir dir;
    const std::string path = dir / "v.dat";
    // The limit is 5 throughout, and five values are still allowed.
    const std::string past = ": transaction 1 holds more than 5 values, more than this tool reads";
    const struct {
        std::string content;
        std::string problem;  // empty for none
    } cases[] = {
        {reference_transaction(0, {1, 2, 3}) + reference_transaction(1, {1, 2, 3, 4, 5}), ""},
        {reference_transaction(0, {1, 2, 3}) + reference_transaction(1, {1, 2, 3, 4, 5, 6}),
         "problem 0: " + path + ":6" + past},
        {reference_transaction(0, {1}) + "[[transaction]] 1\n0x00000001\n0x0000000X\n" +
             std::string("0x00000001\n").append(std::string(6 * 11, 'x')) + "[[/transaction]]\n",
         "problem 1: " + path + ":6: " + DIGITS_RULE + " (transaction 1 opened at line 4)"},
    };
    for (const auto& c : cases) {
        write_file(path, c.content);
        const file_outline o = outline_by_next(path, 5);
        if (c.problem.empty()) {
            EXPECT_FALSE(o.problem) << o.problem->what();
        } else {
            EXPECT_EQ(describe(o), c.problem);
        }
        // The limit has to hold in chunks as well, where the values of one transaction are counted
        // in several pieces.
        expect_same_at_every_chunk_edge(path, c.content.size(), 5);
    }
    // Exact across read buffers too: a limit far inside a long transaction.
    std::vector<std::int32_t> values(300001, -5);
    write_file(path, reference_transaction(1, values));
    // One value fewer than the transaction holds is refused; the exact number is accepted.
    EXPECT_TRUE(outline_by_next(path, 300000).problem);
    EXPECT_FALSE(outline_by_next(path, 300001).problem);
    EXPECT_TRUE(outline_file(path, chunk_options{4, 100000, 0, 300000}).problem);
}

TEST(ChunkedReading, FuzzCorpusGivesTheSameOutcomeAtEveryChunkEdge) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS)) {
        // The corpus may hold good and bad files alike, as the expected outcome comes from the
        // plain reading.
        expect_same_at_every_chunk_edge(entry.path().string(), std::filesystem::file_size(entry.path()));
        ++files;
    }
    // An empty folder would otherwise pass without a single comparison.
    EXPECT_GT(files, 0u);
}

TEST(ChunkedReading, FirstProblemInFileOrderWinsOverOneThatLooksEarlierInALaterChunk) {
    temp_dir dir;
    // Chunk 1 holds p0; chunk 2 starts at p1, whose problem is on its 10th line; chunk 3 starts
    // at p2, whose problem is on its 2nd line; the padding between keeps p2 in chunk 3.
    const std::string p0 = reference_transaction(0, std::vector<std::int32_t>(10, 1));
    // The 88 zero bytes only hold the place of eight value lines of 11 bytes, which the loop below
    // puts in.
    const std::string p1 = "[[transaction]] 1\n" + std::string(8 * 11, '\0') + "hello\n";
    std::string body1 = p1;
    for (std::size_t i = 0; i < 8; ++i) {
        // 18 is the length of the header, so line i starts at 18 + 11 * i.
        body1.replace(18 + i * 11, 11, "0x00000002\n");
    }
    // p0 has 18 + 110 + 17 = 145 bytes, so the second chunk starts exactly at p1.
    const std::uint64_t chunk = p0.size();
    const std::string tail1 = "0x00000003\n[[/transaction]]\n";
    const std::uint64_t pad_start = p0.size() + body1.size() + tail1.size();
    // The third chunk starts at byte 290 and pad_start is 285. This also keeps the unsigned
    // subtraction below from wrapping.
    ASSERT_LT(pad_start, 2 * chunk);
    // 35 bytes are the header and footer of a pad without values. Here 290 - 285 - 35 = -30: the
    // empty pad already reaches beyond the edge, which is why the type is signed.
    const auto short_of_chunk_3 =
        static_cast<std::int64_t>(2 * chunk - pad_start) - 35;  // after an empty pad
    // Rounds up to whole value lines of 11 bytes, and a negative distance gives 0.
    const auto pad_values = static_cast<std::size_t>(std::max<std::int64_t>(0, (short_of_chunk_3 + 10) / 11));
    const std::string pad = reference_transaction(6, std::vector<std::int32_t>(pad_values, 4));
    const std::string p2 = "[[transaction]] 2\nhello\n[[/transaction]]\n";
    const std::uint64_t p2_start = pad_start + pad.size();
    // With an empty pad p2 starts at 285 + 35 = 320, between 290 and 435. These checks fail if a
    // change to the texts moves p2 out of the third chunk.
    ASSERT_GE(p2_start, 2 * chunk);
    ASSERT_LT(p2_start, 3 * chunk);
    write_file(dir / "v.dat", p0 + body1 + tail1 + pad + p2);

    const std::string expected = (dir / "v.dat").string() +
                                 ":22: not a header, value or footer line (transaction 1 opened at line 13)";
    ASSERT_EQ(describe(outline_by_next(dir / "v.dat")), "problem 1: " + expected);
    // One thread, fewer threads than chunks, as many, and more: the file of 361 bytes has three
    // chunks.
    for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
        const file_outline o = outline_file(dir / "v.dat", chunk_options{jobs, chunk, 0});
        ASSERT_TRUE(o.problem) << jobs;
        EXPECT_EQ(std::string(o.problem->what()), expected) << jobs << " threads";
    }
}

TEST(ChunkedReading, ManyTransactionsOnManyThreadsCountExactly) {
    temp_dir dir;
    std::string content;
    std::vector<std::int32_t> values;
    for (std::int32_t t = 0; t < 2000; ++t) {
        // From 0 to 36 values, so transactions without values occur again and again.
        values.resize(static_cast<std::size_t>(t % 37));
        std::iota(values.begin(), values.end(), -t);
        content += reference_transaction(t - 1000, values);
    }
    write_file(dir / "v.dat", content);
    const std::string expected = describe(outline_by_next(dir / "v.dat"));
    // Fixes the reference itself, so that both readings cannot agree on a wrong count.
    EXPECT_EQ(expected, "2000 transactions of 0 to 36, numbers -1000 to 999");
    // With 64 bytes, many chunks lie wholly inside a transaction and see neither header nor
    // footer; with 100000 a chunk holds many transactions.
    for (const std::uint64_t chunk : {64u, 1000u, 4096u, 100000u}) {
        EXPECT_EQ(describe(outline_file(dir / "v.dat", chunk_options{8, chunk, 0})), expected) << chunk;
    }
    // The same file with one bad line near its end: the line number counts every chunk before it.
    const std::size_t last = content.rfind("0x");
    // Same length, so nothing moves; an uppercase X makes the line malformed. The last transaction
    // has 1999 % 37 = 1 value, so this is the last line but one of the file.
    content.replace(last, 2, "0X");
    write_file(dir / "v.dat", content);
    const file_outline broken = outline_file(dir / "v.dat", chunk_options{8, 1000, 0});
    ASSERT_TRUE(broken.problem);
    EXPECT_EQ(describe(broken), describe(outline_by_next(dir / "v.dat")));
}

TEST(ChunkedReading, UnreadableFileIsASystemProblem) {
    temp_dir dir;
    const file_outline o = outline_file(dir / "none.dat", chunk_options{4, 16, 0});
    ASSERT_TRUE(o.problem);
    EXPECT_EQ(o.problem->kind(), failure_kind::system);
    EXPECT_EQ(std::string(o.problem->what()), (dir / "none.dat").string() + ": No such file or directory");
}

// A file read as two ranges, as the chunked reading cuts it: the first from a header line to a
// stop near another, the second from where the first ended. The first takes exactly the
// transactions whose header starts before its stop (a stop on a header line leaves that
// transaction to the next range), and the two give the transactions of the file, each once, with
// the line numbers of a reading from the start.
struct range_stop_case {
    const char* name;
    std::size_t begin;  // the header line the first range starts on (0 to 2)
    std::size_t near;   // the header line its stop is near (0 to 2; 3 for the end of the file)
    int offset;         // the stop, in bytes after the start of that line
    std::size_t taken;  // the transactions of the first range
};

void PrintTo(const range_stop_case& c, std::ostream* os) {
    *os << c.name;
}

class RangeStops : public testing::TestWithParam<range_stop_case> {};

TEST_P(RangeStops, TakeTheTransactionsWhoseHeaderStartsBeforeTheStop) {
    const range_stop_case& c = GetParam();
    temp_dir dir;
    const std::vector<std::string> parts = {reference_transaction(4, {1, -2, 3}),
                                            reference_transaction(-5, {}), reference_transaction(6, {7, 8})};
    const std::vector<std::int32_t> numbers = {4, -5, 6};
    // Each header line's offset and line number (from 1), and after them the end of the file's.
    std::string content;
    std::vector<std::uint64_t> header, line;
    for (const std::string& part : parts) {
        header.push_back(content.size());
        line.push_back(static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')) + 1);
        content += part;
    }
    header.push_back(content.size());
    line.push_back(static_cast<std::uint64_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    write_file(dir / "v.dat", content);
    const int fd = open((dir / "v.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    struct range_read {
        std::vector<std::int32_t> numbers;
        std::vector<std::uint64_t> lines;
        std::uint64_t end, lines_before_end;
    };
    const auto read = [&](const read_range& range) {
        vector_reader reader(fd, "v.dat", range);
        range_read r;
        transaction_outline t;
        while (reader.next_outline(t)) {
            r.numbers.push_back(t.number);
            r.lines.push_back(t.line);
        }
        EXPECT_FALSE(reader.problem()) << reader.problem()->what();
        r.end = reader.offset();
        r.lines_before_end = reader.lines();
        return r;
    };
    const std::uint64_t stop = header[c.near] + static_cast<std::uint64_t>(c.offset);
    const range_read first = read(read_range{header[c.begin], line[c.begin] - 1, stop});
    const range_read rest = read(read_range{first.end, first.lines_before_end, UINT64_MAX});
    close(fd);

    const std::size_t split = c.begin + c.taken;
    EXPECT_EQ(first.numbers, std::vector<std::int32_t>(numbers.begin() + c.begin, numbers.begin() + split));
    EXPECT_EQ(first.lines, std::vector<std::uint64_t>(line.begin() + c.begin, line.begin() + split));
    EXPECT_EQ(first.end, header[split]);
    EXPECT_EQ(rest.numbers, std::vector<std::int32_t>(numbers.begin() + split, numbers.end()));
    EXPECT_EQ(rest.lines, std::vector<std::uint64_t>(line.begin() + split, line.end() - 1));
}

INSTANTIATE_TEST_SUITE_P(
    ChunkedReading, RangeStops,
    testing::Values(range_stop_case{"stop_on_the_second_header", 0, 1, 0, 1},
                    range_stop_case{"stop_on_the_last_header", 0, 2, 0, 2},
                    range_stop_case{"stop_on_the_next_header_of_a_later_range", 1, 2, 0, 1},
                    range_stop_case{"stop_on_the_range_s_own_header", 1, 1, 0, 0},
                    range_stop_case{"stop_on_the_line_feed_before_a_header", 0, 1, -1, 1},
                    range_stop_case{"stop_one_byte_into_a_header", 0, 1, 1, 2},
                    range_stop_case{"stop_inside_a_transaction", 0, 0, 20, 1},
                    range_stop_case{"stop_at_the_end_of_the_file", 0, 3, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The reading of one file compared byte for byte with another: every byte counts, wherever the
// chunks fall and wherever the difference is.
TEST(OutlineIfSame, EveryByteComparedAtEveryChunkEdge) {
    temp_dir dir;
    const std::string a = dir / "a.dat", b = dir / "b.dat";
    const std::string content = reference_transaction(0, {1, -2, 3}) + reference_transaction(7, {}) +
                                reference_transaction(-1, {INT_MIN, 4});
    write_file(a, content);
    write_file(b, content);
    const std::string expected = describe(outline_by_next(a));
    // The file has 177 bytes, so each size up to one past the whole file can be tried.
    for (std::uint64_t chunk = 1; chunk <= content.size() + 1; ++chunk) {
        const twin_outline t =
            outline_if_same(a, b, chunk_options{2 + static_cast<unsigned>(chunk % 2), chunk, 0});
        ASSERT_EQ(t.bytes, twin_outline::same) << chunk;
        ASSERT_EQ(describe(t.outline), expected) << chunk;
    }
    for (std::size_t at = 0; at < content.size(); ++at) {
        std::string other = content;
        // Flipping the lowest bit changes the byte whatever it is, as from 0 to 1. Only the second
        // file is damaged: the first stays well formed, so the answer is different and not
        // unknown.
        other[at] ^= 1;
        write_file(b, other);
        // Many small chunks, a few larger ones, and one that takes in the whole file.
        for (const std::uint64_t chunk : {std::uint64_t{7}, std::uint64_t{50}, std::uint64_t{4096}}) {
            ASSERT_EQ(outline_if_same(a, b, chunk_options{3, chunk, 0}).bytes, twin_outline::different)
                << "byte " << at << ", chunks of " << chunk;
        }
    }
    // The second file begins with all of the first, so only its greater length tells them apart.
    write_file(b, content + reference_transaction(1, {}));
    EXPECT_EQ(outline_if_same(a, b, chunk_options{3, 7, 0}).bytes, twin_outline::different);
    // A malformed first file: the problem as one reading finds it, and the bytes not vouched for.
    const std::string broken =
        content + "[[transaction]] 2\n0x1\n[[/transaction]]\n" + reference_transaction(3, {});
    write_file(a, broken);
    write_file(b, broken);
    for (const std::uint64_t chunk : {std::uint64_t{7}, std::uint64_t{60}, std::uint64_t{4096}}) {
        const twin_outline t = outline_if_same(a, b, chunk_options{3, chunk, 0});
        EXPECT_EQ(t.bytes, twin_outline::unknown);
        EXPECT_EQ(describe(t.outline), describe(outline_by_next(a)));
    }
    EXPECT_EQ(outline_if_same(a, dir / "none.dat").bytes, twin_outline::unknown);
}

// The result has three states: true, false, and no value when a file cannot be read. Test it with
// care, since an optional that holds false is itself true in a condition.
TEST(SameBytes, EqualDifferentAndUnreadableFiles) {
    temp_dir dir;
    std::string content;
    for (int i = 0; i < 5000; ++i) {
        // Plain letters and no vector format: same_bytes compares bytes without reading them as
        // transactions.
        content += static_cast<char>('a' + i % 26);
    }
    write_file(dir / "a", content);
    write_file(dir / "b", content);
    std::string last = content;
    last.back() = '!';
    write_file(dir / "last", last);
    std::string first = content;
    first.front() = '!';
    write_file(dir / "first", first);
    // One byte shorter, with the rest moved forward by one place.
    write_file(dir / "short", content.substr(1));
    // Two chunks on one thread, fifty on four threads, and the defaults. With 4096 bytes a chunk,
    // the changed last byte lies in the second one.
    for (const chunk_options options :
         {chunk_options{1, 4096, 0}, chunk_options{4, 100, 0}, chunk_options{}}) {
        EXPECT_EQ(same_bytes(dir / "a", dir / "b", options), std::optional<bool>(true));
        EXPECT_EQ(same_bytes(dir / "a", dir / "last", options), std::optional<bool>(false));
        EXPECT_EQ(same_bytes(dir / "a", dir / "first", options), std::optional<bool>(false));
        EXPECT_EQ(same_bytes(dir / "a", dir / "short", options), std::optional<bool>(false));
        EXPECT_EQ(same_bytes(dir / "a", dir / "none", options), std::nullopt);
        // A directory cannot be read as a file, which gives no value, not false.
        EXPECT_EQ(same_bytes(dir / "a", dir.path(), options), std::nullopt);
    }
}

}  // namespace
