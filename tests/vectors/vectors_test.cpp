// The vectors command as a user runs it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "tests/support/junit_schema.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Takes the arguments as a user would type them after the program's name and puts the tool's own
// path, VECTORS, in front. The list is taken by value, so inserting into it leaves the caller's
// list alone.
run_result vectors(std::vector<std::string> args) {
    args.insert(args.begin(), VECTORS);
    return run(args);
}

// The values start, start + 1 and so on, count of them: counting(3, 5) is 5, 6, 7, and a count of
// 0 gives an empty list. Each position holds another value, so that a value lost or moved shows up
// in a comparison.
std::vector<std::int32_t> counting(int count, int start = 0) {
    std::vector<std::int32_t> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(start + i);
    }
    return values;
}

// A recording of `calls` kernel calls into <root>/INPUT_VECTORS and <root>/C_OUT.
void write_recording(const fs::path& root, int calls) {
    // Both directories are made with their parents, so a root that does not exist yet will do, as
    // when Compare writes one recording under expected and another under actual.
    fs::create_directories(root / "INPUT_VECTORS");
    fs::create_directories(root / "C_OUT");
    std::string array, one;
    // Call t is numbered t in every file, since check refuses files whose numbering disagrees. Its
    // arrays hold t to t + 999, and its n is t, so call 0 uses no sample and call 2 uses two. The
    // outputs are filler of the right shape, not what the kernel computes: output_end.dat gets 0,
    // 1, 2 here, where the replay test expects -1, 1, 3.
    for (int t = 0; t < calls; ++t) {
        array += reference_transaction(t, counting(1000, t));
        one += reference_transaction(t, {t});
    }
    // Four files get the same bytes, so feature, weight and starting histogram agree at every
    // index. replayed_hist relies on this when it works out the kernel's result by hand.
    for (const char* name : {"INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_weight.dat",
                             "INPUT_VECTORS/input_hist.dat", "C_OUT/output_hist.dat"}) {
        write_file(root / name, array);
    }
    write_file(root / "INPUT_VECTORS/input_n.dat", one);
    write_file(root / "C_OUT/output_end.dat", one);
}

TEST(Check, RecordingSummarisedPerFile) {
    temp_dir dir;
    write_recording(dir.path(), 2);
    const std::string root = dir.path().string();
    const run_result r = vectors({"check", root + "/INPUT_VECTORS", root + "/C_OUT"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The directories come in the order they were given and the files of each by name, not in the
    // order they were written. A count of one reads "1 value", without the plural's s.
    EXPECT_EQ(r.out,
              root + "/INPUT_VECTORS/input_feature.dat: 2 transactions of 1000 values, numbers 0 to 1\n" +
                  root + "/INPUT_VECTORS/input_hist.dat: 2 transactions of 1000 values, numbers 0 to 1\n" +
                  root + "/INPUT_VECTORS/input_n.dat: 2 transactions of 1 value, numbers 0 to 1\n" + root +
                  "/INPUT_VECTORS/input_weight.dat: 2 transactions of 1000 values, numbers 0 to 1\n" + root +
                  "/C_OUT/output_end.dat: 2 transactions of 1 value, numbers 0 to 1\n" + root +
                  "/C_OUT/output_hist.dat: 2 transactions of 1000 values, numbers 0 to 1\n");
}

// Runs append to a recording, each numbering its calls from 0: check says so and stays valid.
TEST(Check, RestartedNumberingIsInformation) {
    temp_dir dir;
    fs::create_directories(dir / "runs");
    const fs::path n = dir / "runs/input_n.dat";
    write_file(n, reference_transaction(0, {1}) + reference_transaction(1, {1}) +
                      reference_transaction(0, {1}) + reference_transaction(0, {1}));
    run_result r = vectors({"check", n.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              n.string() +
                  ": 4 transactions of 1 value, numbers 0 to 1 in 3 runs (the numbering starts again first "
                  "at line 7)\n");
    write_file(n, reference_transaction(0, {1}) + reference_transaction(0, {1}));
    r = vectors({"check", n.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              n.string() +
                  ": 2 transactions of 1 value, numbers 0 to 0 in 2 runs (the numbering starts again at "
                  "line 4)\n");
}

TEST(Check, OtherFilesAreCheckedAlone) {
    temp_dir dir;
    // A file named after no port may hold transactions of different lengths and numbers that fall,
    // here 5 and then -2. Both come out as ranges, the numbers from the smallest to the largest
    // and not in file order.
    write_file(dir / "a.dat", reference_transaction(5, {1, 2, 3}) + reference_transaction(-2, {4}));
    // An empty file is valid to check, which exits with 0. The same emptiness on both sides is
    // trouble to diff, as DiffTrouble tests.
    write_file(dir / "empty.dat", "");
    const run_result r = vectors({"check", (dir / "a.dat").string(), (dir / "empty.dat").string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, (dir / "a.dat").string() + ": 2 transactions of 1 to 3 values, numbers -2 to 5\n" +
                         (dir / "empty.dat").string() + ": no transactions\n");
}

// Files above the size from which check reads on several threads: the output must be the one
// that a single thread gives, for a valid file and for one malformed near its end.
TEST(Check, LargeFileOnAnyCountOfThreadsGivesTheSameOutput) {
    temp_dir dir;
    std::string content;
    // The loop stops once the text has reached 17 MiB, so the count of transactions follows from
    // their size and is worked out below instead of written down.
    for (int t = 0; content.size() < 17 * 1024 * 1024; ++t) {
        content += reference_transaction(t, counting(1000, -500));
    }
    write_file(dir / "big.dat", content);
    const std::string big = (dir / "big.dat").string();
    // The division by the size of transaction 0 gives the exact count although later headers are
    // longer: a number of up to four digits adds at most three bytes to each, together far less
    // than one transaction, and the remainder is dropped.
    const std::string transactions =
        std::to_string(content.size() / reference_transaction(0, counting(1000, -500)).size());
    for (const char* jobs : {"1", "3", "16"}) {
        const run_result r = vectors({"check", big, "--jobs", jobs});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, big + ": " + transactions + " transactions of 1000 values, numbers 0 to " +
                             std::to_string(std::stoi(transactions) - 1) + "\n");
    }
    content.replace(content.size() - 40, 1, "X");
    write_file(dir / "big.dat", content);
    // What one thread prints is the measure for the runs below, so the wording of the message is
    // not fixed here. That it is not empty is checked first, as otherwise two silent failures
    // would count as agreement.
    const run_result one = vectors({"check", big, "--jobs", "1"});
    EXPECT_EQ(one.exit_code, 2);
    EXPECT_NE(one.err, "");
    // Here the option stands before the file and above it stands after, so both orders are
    // covered.
    for (const char* jobs : {"2", "16"}) {
        const run_result r = vectors({"check", "--jobs", jobs, big});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, one.err);
        EXPECT_EQ(r.out, one.out);
    }
    EXPECT_EQ(vectors({"check", big, "--jobs", "0"}).exit_code, 2);
}

// A kernel's port file given alone is read on several threads too, with what a recording's
// check finds of one file: its runs (numbered up to 999, then each numbered 0, so that the
// numbering starts again at chunk boundaries and inside chunks, first in the third of the 4 MiB
// chunks) and the first transaction that holds another count of values than its port's, before
// a problem further on.
TEST(Check, LargePortFileAloneOnAnyCountOfThreads) {
    // The file lies in a directory named C_OUT and has a port's name, but the other files of the
    // recording are absent. As the file itself is given and not its directory, they are not
    // reported as missing.
    temp_dir dir;
    fs::create_directories(dir / "C_OUT");
    const fs::path hist = dir / "C_OUT/output_hist.dat";
    std::vector<std::string> calls;
    std::size_t size = 0;
    for (int t = 0; size < 17 * 1024 * 1024; ++t) {
        // Transactions 0 to 999 form one run, and each one after them is numbered 0 and opens a
        // run of its own. The values still count up from t, so no two transactions hold the same
        // ones.
        calls.push_back(reference_transaction(t < 1000 ? t : 0, counting(1000, t)));
        size += calls.back().size();
    }
    // Builds the file's text from calls each time it is called, because the test changes two of
    // the transactions later and writes the file again.
    const auto joined = [&] {
        std::string text;
        for (const std::string& c : calls) text += c;
        return text;
    };
    const std::size_t count = calls.size();
    write_file(hist, joined());
    for (const char* jobs : {"1", "3", "16"}) {
        const run_result r = vectors({"check", hist.string(), "--jobs", jobs});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, hist.string() + ": " + std::to_string(count) +
                             " transactions of 1000 values, numbers 0 to 999 in " + std::to_string(count - 999) +
                             " runs (the numbering starts again first at line 1002001)\n")
            << jobs;
    }
    // Transaction 1203 of the file one value short, so that the lines after it move up by one,
    // and the line feed of the last transaction's second value line spoilt.
    const std::size_t short_one = 1203;
    // The short transaction must exist and must not be the last one, which is spoilt separately
    // below. Otherwise the two expected messages would speak of the same transaction.
    ASSERT_LT(short_one + 1, count);
    calls[short_one] = reference_transaction(0, counting(999, 1203));
    // The find gives the header's line feed. Eleven bytes further on is the line feed of the first
    // value line, and ten more reach the last digit of the second one. No line break is touched,
    // so the line numbers worked out below hold.
    calls.back().replace(calls.back().find('\n') + 11 + 10, 1, "X");
    write_file(hist, joined());
    // Nothing before the short transaction has changed, so its header is where it was: 1203 * 1002
    // + 1 = 1205407.
    const std::string short_line = std::to_string(short_one * 1002 + 1);
    // Untouched, the last transaction would open at line (count - 1) * 1002 + 1. The one value
    // missing earlier moves it up to (count - 1) * 1002, and its second value is two lines below
    // that.
    const std::string spoilt_line = std::to_string((count - 1) * 1002 + 2);
    for (const char* jobs : {"1", "3", "16"}) {
        const run_result r = vectors({"check", hist.string(), "--jobs", jobs});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // Both problems are reported, in the order of their lines, whichever thread met its own
        // first. The wrong count of values does not stop the reading, and no summary is printed on
        // standard output.
        EXPECT_EQ(r.err, "vectors: " + hist.string() + ":" + short_line +
                             ": transaction 0 holds 999 values; output_hist.dat takes 1000 per transaction\n"
                             "vectors: " + hist.string() + ":" + spoilt_line +
                             ": a value line must be 0x and 8 or 16 lowercase hexadecimal digits (transaction 0 "
                             "opened at line " + std::to_string((count - 1) * 1002) + ")\n")
            << jobs;
    }
}

// One way to spoil the recording that write_recording made with two calls, and what check must
// then say. In message, ROOT stands for the temporary directory, whose path is not known until the
// test runs.
struct broken_recording {
    const char* name;
    void (*spoil)(const fs::path& root);
    std::string message;  // on stderr, after "vectors: " and the root path
};

// GoogleTest finds this overload by the argument's type and prints a case by its name in its
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const broken_recording& c, std::ostream* out) {
    *out << c.name;
}

const broken_recording BROKEN_RECORDINGS[] = {
    {"NumberingDiffers",
     [](const fs::path& root) {
         // Both transactions are well formed and the file is valid by itself; the number 7 is
         // wrong just in comparison with input_feature.dat. The message counts places from 1, so
         // it speaks of transaction 2 of the file.
         write_file(root / "C_OUT/output_end.dat",
                    reference_transaction(0, {0}) + reference_transaction(7, {1}));
     },
     "/C_OUT/output_end.dat:4: transaction 2 of the file is numbered 7, but in "
     "ROOT/INPUT_VECTORS/input_feature.dat "
     "it is 1\n"},
    {"WrongValueCount",
     [](const fs::path& root) {
         write_file(root / "INPUT_VECTORS/input_n.dat",
                    reference_transaction(0, {0}) + reference_transaction(1, {1, 2}));
     },
     "/INPUT_VECTORS/input_n.dat:4: transaction 1 holds 2 values; input_n.dat takes 1 per transaction\n"},
    {"FewerTransactions",
     [](const fs::path& root) {
         // The one transaction left agrees with the inputs in number and length, so the difference
         // in the count of transactions is the one thing to report.
         write_file(root / "C_OUT/output_hist.dat", reference_transaction(0, counting(1000)));
     },
     "/C_OUT/output_hist.dat: holds 1 transaction, but ROOT/INPUT_VECTORS/input_feature.dat holds 2\n"},
    {"PortFileMissing", [](const fs::path& root) { fs::remove(root / "INPUT_VECTORS/input_weight.dat"); },
     "/INPUT_VECTORS: input_weight.dat is missing from histogram's recording beside its input_feature.dat\n"},
    {"OutputFilesAllMissingBesideAnotherFile",
     [](const fs::path& root) {
         // With both outputs gone, notes.dat keeps C_OUT from being empty although its name is no
         // port's. Each missing output then gets a line of its own.
         fs::remove(root / "C_OUT/output_hist.dat");
         fs::remove(root / "C_OUT/output_end.dat");
         write_file(root / "C_OUT/notes.dat", reference_transaction(0, {0}));
     },
     "/C_OUT: output_hist.dat is missing from histogram's recording\nvectors: ROOT/C_OUT: output_end.dat is "
     "missing from histogram's recording\n"},
    {"CallOutsideTheKernelsLimits",
     [](const fs::path& root) {
         // The files agree with each other here, and the fault lies in the call they describe: n
         // is 1001 where the arrays hold 1000 samples. The message therefore names the directory
         // and the transaction, not a line of a file.
         write_file(root / "INPUT_VECTORS/input_n.dat",
                    reference_transaction(0, {0}) + reference_transaction(1, {1001}));
     },
     "/INPUT_VECTORS: transaction 1: n is 1001, above SAMPLE_COUNT (1000)\n"},
    {"MalformedFile",
     [](const fs::path& root) {
         write_file(root / "C_OUT/output_end.dat", "[[transaction]] 0\n0x1\n[[/transaction]]\n");
     },
     "/C_OUT/output_end.dat:2: a value line must be 0x and 8 or 16 lowercase hexadecimal digits (transaction "
     "0 "
     "opened at line 1)\n"},
};

class BrokenRecordings : public testing::TestWithParam<broken_recording> {};

TEST_P(BrokenRecordings, ReportedAsInvalidTrouble) {
    temp_dir dir;
    write_recording(dir.path(), 2);
    GetParam().spoil(dir.path());
    const std::string root = dir.path().string();
    const run_result r = vectors({"check", root + "/INPUT_VECTORS", root + "/C_OUT"});
    EXPECT_EQ(r.exit_code, 2);
    std::string expected = "vectors: " + root + GetParam().message;
    // The first mention of the root is put in front above, and the loop fills in the others. It
    // searches from the start each time, so it ends only because the temporary path does not
    // itself contain ROOT.
    for (std::size_t at; (at = expected.find("ROOT")) != std::string::npos;) {
        expected.replace(at, 4, root);
    }
    EXPECT_EQ(r.err, expected);
}

// The generator turns each row's name into the last part of the test's name. GoogleTest wants
// these unique within the suite and made of letters, digits and underscores, which a new row has
// to respect.
INSTANTIATE_TEST_SUITE_P(Check, BrokenRecordings, testing::ValuesIn(BROKEN_RECORDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// Read alone (on several threads, as for a large file) or as a port's file, a transaction longer
// than the tools read is refused as dump refuses it.
TEST(Check, TransactionOverTheValueLimitRefusedAsByDump) {
    temp_dir dir;
    // The first name belongs to no port and the second to one, so the limit is tested on both ways
    // of reading. The first transaction has the 1000 values that input_hist.dat requires, so the
    // long one is the first problem in either file.
    for (const char* name : {"big.dat", "input_hist.dat"}) {
        const std::string file = (dir / name).string();
        write_file(file, reference_transaction(0, std::vector<std::int32_t>(1000, 1)) +
                             reference_transaction(1, std::vector<std::int32_t>(2'000'000, 3)));
        const std::string refused =
            "vectors: " + file + ":1003: transaction 1 holds more than 500000 values, more than this tool reads\n";
        const run_result check = vectors({"check", file});
        EXPECT_EQ(check.exit_code, 2) << name;
        // Check may go on to report more after the refusal, so just the start of its output is
        // compared. Dump's is compared whole below, as it has to stop there.
        EXPECT_EQ(check.err.substr(0, refused.size()), refused) << name;
        const run_result dump = vectors({"dump", file});
        EXPECT_EQ(dump.exit_code, 2) << name;
        EXPECT_EQ(dump.err, refused) << name;
    }
}

TEST(Check, UnreadablePathIsTrouble) {
    temp_dir dir;
    const run_result r = vectors({"check", (dir / "none").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + (dir / "none").string() + ": No such file or directory\n");
}

TEST(Dump, ValuesInDecimalWithIndex) {
    temp_dir dir;
    write_file(dir / "v.dat", reference_transaction(0, {8, -1}) + reference_transaction(1, {1000}) +
                                  reference_transaction(0, {3}));
    const std::string file = (dir / "v.dat").string();
    run_result r = vectors({"dump", file});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "transaction 0 (line 1): 2 values\n     0  8\n     1  -1\n"
              "transaction 1 (line 5): 1 value\n     0  1000\n"
              "transaction 0 (line 8): 1 value\n     0  3\n");
    // The option selects by the number in the header, not by the place in the file, so both
    // transactions numbered 0 are printed and their lines tell them apart.
    r = vectors({"dump", file, "--transaction", "0"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "transaction 0 (line 1): 2 values\n     0  8\n     1  -1\ntransaction 0 (line 8): 1 value\n    "
              " 0  3\n");
    // A number that no transaction bears is trouble with a message of its own, not an empty output
    // with status 0.
    r = vectors({"dump", file, "--transaction", "4"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + file + " holds no transaction numbered 4\n");
    r = vectors({"dump", file, "--transaction", "x"});
    EXPECT_EQ(r.exit_code, 2);
}

// A transaction of value lines spelled out, for values of any type.
std::string lines_transaction(int number, const std::vector<std::string>& lines) {
    // The lines go into the text just as given, with no check of their digits or their type. The
    // tests use this to write values that a type has to refuse.
    std::string text = "[[transaction]] " + std::to_string(number) + "\n";
    for (const std::string& line : lines) text += line + "\n";
    return text + "[[/transaction]]\n";
}

// 12.5, -0, a NaN, infinity, the smallest subnormal.
const std::string DOUBLES = lines_transaction(
    0, {"0x4029000000000000", "0x8000000000000000", "0x7ff8000000000001", "0x7ff0000000000000", "0x00000001"});

TEST(Dump, ValuesInTheirType) {
    temp_dir dir;
    write_file(dir / "d.dat", DOUBLES);
    // Float patterns have 32 bits and so 8 digits: 0x3dcccccd is the float nearest to 0.1, printed
    // in the fewest digits that lead back to it, and 0x00000001 is the smallest subnormal.
    write_file(dir / "f.dat", lines_transaction(3, {"0x3dcccccd", "0xff800000", "0x7fc00000", "0x00000001"}));
    // Signed values are written extended to 64 bits, so -128 ends in 80 behind a row of f digits
    // and needs 16 digits, while 127 needs 8.
    write_file(dir / "i.dat", lines_transaction(0, {"0xffffffffffffff80", "0x0000007f", "0xffffffffffffffff"}));
    write_file(dir / "u.dat", lines_transaction(0, {"0xffffffffffffffff", "0x100000000"}));
    const struct {
        const char* file;
        const char* type;
        const char* out;
    } cases[] = {
        {"d.dat", "double",
         "transaction 0 (line 1): 5 values\n     0  12.5 (0x4029000000000000)\n     1  -0 (0x8000000000000000)\n"
         "     2  nan (0x7ff8000000000001)\n     3  inf (0x7ff0000000000000)\n     4  5e-324 (0x00000001)\n"},
        {"f.dat", "float",
         "transaction 3 (line 1): 4 values\n     0  0.1 (0x3dcccccd)\n     1  -inf (0xff800000)\n"
         "     2  nan (0x7fc00000)\n     3  1e-45 (0x00000001)\n"},
        {"i.dat", "int8", "transaction 0 (line 1): 3 values\n     0  -128\n     1  127\n     2  -1\n"},
        {"u.dat", "uint64", "transaction 0 (line 1): 2 values\n     0  18446744073709551615\n     1  4294967296\n"},
    };
    // Floating-point values are printed with their bits behind them, because the decimal alone
    // would hide which NaN was stored. Integers are printed as plain decimals.
    for (const auto& c : cases) {
        const run_result r = vectors({"dump", "--type", c.type, (dir / c.file).string()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // A value that is none of the type's is refused, as every reading refuses it.
    const run_result r = vectors({"dump", "--type", "float", (dir / "d.dat").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + (dir / "d.dat").string() +
                         ":2: value 0x4029000000000000 is no float: a float's bit pattern is 32 bits, written with 8 "
                         "digits (transaction 0 opened at line 1)\n");
}

TEST(Check, ValuesOfTheTypeGiven) {
    temp_dir dir;
    write_file(dir / "v.dat", lines_transaction(0, {"0x0000007f", "0x00000080"}));
    const std::string file = (dir / "v.dat").string();
    run_result r = vectors({"check", "--type", "int8", file});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + file +
                         ":3: value 0x00000080 is no int8: an int8 is written as the 64-bit sign extension of its 8 "
                         "bits (0x00000000 to 0x0000007f, 0xffffffffffffff80 to 0xffffffffffffffff) (transaction 0 "
                         "opened at line 1)\n");
    r = vectors({"check", "--type", "uint8", file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 1 transaction of 2 values, numbers 0 to 0\n");
    // A type name that the tool does not know fails with the status of trouble, before the file's
    // values could matter.
    r = vectors({"check", "--type", "int7", file});
    EXPECT_EQ(r.exit_code, 2);
}

TEST(Compare, TolerancesForEachFloatFile) {
    temp_dir dir;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "a");
    // The files differ in both values. From 0x3f800000 to 0x3f800002 is two steps of the last
    // place, and 0x80000000 is -0, which lies 0 steps from the 0 in the other file.
    write_file(dir / "e/v.dat", lines_transaction(0, {"0x3f800000", "0x80000000"}));
    write_file(dir / "a/v.dat", lines_transaction(0, {"0x3f800002", "0x00000000"}));
    const std::string e = (dir / "e").string(), a = (dir / "a").string();
    run_result r = vectors({"compare", "--type", "float", "--ulp", "2", e, a});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "v.dat: equal (1 transaction)\ncompare: 1 file, 1 equal, 0 different, 0 in trouble\n");
    // With one step allowed, the first value is now reported, and the zeros of different sign
    // still are not. The status is 1, for a difference, where trouble would give 2.
    r = vectors({"compare", "--type", "float", "--ulp", "1", e, a});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out,
              "v.dat: 1 difference\n  transaction 0, value 0: expected 1 (0x3f800000), actual 1.0000002 (0x3f800002) "
              "(2 ulp; at most 1)\ncompare: 1 file, 0 equal, 1 different, 0 in trouble\n");
}

// Two files' contents, the options that follow them on the command line, and the exit status and
// standard output that diff must give. Standard error has to stay empty in every case, so trouble
// is tested elsewhere.
struct diff_case {
    const char* name;
    std::string expected;
    std::string actual;
    std::vector<std::string> options;
    int exit_code;
    std::string out;
};

void PrintTo(const diff_case& c, std::ostream* out) {
    *out << c.name;
}

// The lines for the values 0 to 9 against -1, shared by the cases that show ten differences and
// those that show all. The index doubles as the last hexadecimal digit, which works up to 9, so
// the loop must not be made longer as it stands.
std::string many_differences() {
    std::string out;
    for (int i = 0; i < 10; ++i) {
        out += "transaction 0, value " + std::to_string(i) + ": expected " + std::to_string(i) +
               " (0x0000000" + std::to_string(i) + "), actual -1 (0xffffffffffffffff)\n";
    }
    return out;
}

// 113 transactions all numbered -1, so that every label names its place in the file; the actual
// file differs at the places (counted from 1) whose ordinals are listed, spelt out here.
const std::pair<int, const char*> ORDINALS[] = {{1, "1st"},    {2, "2nd"},    {3, "3rd"},   {4, "4th"},
                                                {11, "11th"},  {12, "12th"},  {13, "13th"}, {21, "21st"},
                                                {111, "111th"}, {112, "112th"}, {113, "113th"}};

// Called once with false for the expected file and once with true for the actual one. The
// transactions at the listed places then hold 2 instead of 1, and all the others are the same in
// both.
std::string numbered_minus_one(bool differing) {
    std::string text;
    for (int place = 1; place <= 113; ++place) {
        const bool listed = std::any_of(std::begin(ORDINALS), std::end(ORDINALS),
                                        [&](const auto& o) { return o.first == place; });
        text += reference_transaction(-1, {differing && listed ? 2 : 1});
    }
    return text;
}

// As the number -1 is repeated, each label adds the place in the file. The lines follow the order
// of ORDINALS, which must stay ascending to match diff's output, and the closing count of 11 must
// follow any change to its rows.
std::string ordinal_labels() {
    std::string text;
    for (const auto& [place, ordinal] : ORDINALS) {
        text += std::string("transaction -1 (") + ordinal +
                " in the file), value 0: expected 1 (0x00000001), actual 2 (0x00000002)\n";
    }
    return text + "11 differences\n";
}

// The limits are inclusive: 1 and 1.25 are equal within --abs 0.25. The relative difference is
// taken against the larger value, so 100 and 102 give 2 / 102, about 0.0196. With --ulp, NaNs of
// different bits are equal, while infinity and the largest double differ although one step apart.
// Integers ignore a tolerance: -3 and 4 differ despite --ulp 10. The table stands below DOUBLES
// because its rows copy that string while being initialised.
const diff_case DIFF_CASES[] = {
    {"Equal",
     reference_transaction(0, {1, 2}) + reference_transaction(1, {3}),
     reference_transaction(0, {1, 2}) + reference_transaction(1, {3}),
     {},
     0,
     "equal: 2 transactions\n"},
    {"OneValue",
     reference_transaction(0, counting(20)),
     reference_transaction(0,
                           [] {
                               // Twenty values, of which the one at index 12 becomes 13 and so
                               // equals its right neighbour. The report must name that single
                               // position and find nothing wrong after it.
                               auto v = counting(20);
                               v[12] = 13;
                               return v;
                           }()),
     {},
     1,
     "transaction 0, value 12: expected 12 (0x0000000c), actual 13 (0x0000000d)\n1 difference\n"},
    {"TransactionCount",
     reference_transaction(0, {1}) + reference_transaction(1, {1}) + reference_transaction(2, {1}),
     reference_transaction(0, {1}),
     {},
     1,
     "expected 3 transactions, actual 1\n1 difference\n"},
    {"ActualLonger",
     reference_transaction(0, {1}),
     reference_transaction(0, {1}) + reference_transaction(1, {1}),
     {},
     1,
     "expected 1 transaction, actual 2\n1 difference\n"},
    {"NumberAndCount",
     reference_transaction(0, {1}) + reference_transaction(1, {1, 2}),
     reference_transaction(0, {1}) + reference_transaction(4, {1}),
     {},
     1,
     "transaction 1: expected number 1, actual number 4\ntransaction 1: expected 2 values, actual 1\n2 "
     "differences\n"},
    {"RepeatedNumberNamesPlace",
     reference_transaction(0, {1}) + reference_transaction(0, {1}),
     reference_transaction(0, {1}) + reference_transaction(0, {2}),
     {},
     1,
     "transaction 0 (2nd in the file), value 0: expected 1 (0x00000001), actual 2 (0x00000002)\n1 "
     "difference\n"},
    {"FirstTenShown",
     reference_transaction(0, counting(12)),
     reference_transaction(0, std::vector<std::int32_t>(12, -1)),
     {},
     1,
     many_differences() + "12 differences (the first 10 shown; --all shows every one)\n"},
    {"AllShown",
     reference_transaction(0, counting(12)),
     reference_transaction(0, std::vector<std::int32_t>(12, -1)),
     {"--all"},
     1,
     many_differences() +
         "transaction 0, value 10: expected 10 (0x0000000a), actual -1 (0xffffffffffffffff)\n"
         "transaction 0, value 11: expected 11 (0x0000000b), actual -1 (0xffffffffffffffff)\n12 "
         "differences\n"},
    {"OrdinalsOfPlacesInTheFile", numbered_minus_one(false), numbered_minus_one(true), {"--all"}, 1,
     ordinal_labels()},
    {"ExpectedEmpty",
     "",
     reference_transaction(0, {1}),
     {},
     1,
     "expected 0 transactions, actual 1\n1 difference\n"},
    // Values of other types, each as its rule says.
    {"DoublesWithinUlp",
     DOUBLES,
     lines_transaction(
         0, {"0x4029000000000001", "0x00000000", "0xfff8000000000000", "0x7ff0000000000000", "0x00000002"}),
     {"--type", "double", "--ulp", "1"},
     0,
     "equal: 1 transaction\n"},
    {"DoublesBeyondUlp",
     DOUBLES,
     lines_transaction(
         0, {"0x4029000000000002", "0x00000000", "0x7ff8000000000001", "0x7fefffffffffffff", "0x00000001"}),
     {"--type", "double", "--ulp", "1"},
     1,
     "transaction 0, value 0: expected 12.5 (0x4029000000000000), actual 12.500000000000004 (0x4029000000000002) "
     "(2 ulp; at most 1)\ntransaction 0, value 3: expected inf (0x7ff0000000000000), actual "
     "1.7976931348623157e+308 (0x7fefffffffffffff) (1 ulp; an infinity equals only itself)\n2 differences\n"},
    {"DoublesExactWithoutATolerance",
     DOUBLES,
     lines_transaction(
         0, {"0x4029000000000000", "0x00000000", "0x7ff8000000000001", "0x7ff0000000000000", "0x00000001"}),
     {"--type", "double"},
     1,
     "transaction 0, value 1: expected -0 (0x8000000000000000), actual 0 (0x00000000) (0 ulp; compared "
     "exactly)\n1 difference\n"},
    {"FloatsWithinAbs",
     lines_transaction(0, {"0x3f800000", "0x42c80000"}),
     lines_transaction(0, {"0x3fa00000", "0x42c80000"}),
     {"--type", "float", "--abs", "0.25"},
     0,
     "equal: 1 transaction\n"},
    {"FloatsBeyondRel",
     lines_transaction(0, {"0x42c80000"}),
     lines_transaction(0, {"0x42cc0000"}),
     {"--type", "float", "--rel", "0.01"},
     1,
     "transaction 0, value 0: expected 100 (0x42c80000), actual 102 (0x42cc0000) (262144 ulp, relative "
     "0.0196078431372549; relative at most 0.01)\n1 difference\n"},
    {"IntegersExactWhateverTheTolerance",
     lines_transaction(0, {"0xfffffffffffffffd"}),
     lines_transaction(0, {"0x00000004"}),
     {"--type", "int8", "--ulp", "10"},
     1,
     "transaction 0, value 0: expected -3 (0xfffffffffffffffd), actual 4 (0x00000004)\n1 difference\n"},
};

class Diffs : public testing::TestWithParam<diff_case> {};

TEST_P(Diffs, ReportedInTheKernelsTerms) {
    temp_dir dir;
    write_file(dir / "e.dat", GetParam().expected);
    write_file(dir / "a.dat", GetParam().actual);
    std::vector<std::string> args{"diff", (dir / "e.dat").string(), (dir / "a.dat").string()};
    // The options go after the two file names here, so this table also shows that diff accepts
    // them in that place.
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const run_result r = vectors(args);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
    EXPECT_EQ(r.out, GetParam().out);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Diff, Diffs, testing::ValuesIn(DIFF_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiffTrouble, NothingToCompareOrUnreadable) {
    temp_dir dir;
    write_file(dir / "e.dat", "");
    write_file(dir / "a.dat", "");
    // The added line feed makes an empty fourth line after a complete transaction of three lines,
    // which the reader refuses even though nothing else follows it.
    write_file(dir / "bad.dat", reference_transaction(0, {1}) + "\n");
    const std::string e = (dir / "e.dat").string(), a = (dir / "a.dat").string(),
                      bad = (dir / "bad.dat").string();
    // Two empty files are not called equal, because no value has been compared. The status is 2,
    // so a script that expected data does not take this for success.
    run_result r = vectors({"diff", e, a});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: nothing to compare: neither " + e + " nor " + a + " holds a transaction\n");
    // The same file is given on both sides, so its bytes cannot differ and the malformed line is
    // all there is to find. It is reported once.
    r = vectors({"diff", bad, bad});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + bad + ":4: empty line\n");
    r = vectors({"diff", e, (dir / "none.dat").string()});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + (dir / "none.dat").string() + ": No such file or directory\n");
    r = vectors({"diff", e});
    EXPECT_EQ(r.exit_code, 2);
}

// Two files with the same bytes are compared by reading one of them: a malformed pair is still
// trouble, named by the expected file, small or large enough to be read on several threads.
TEST(DiffTrouble, EqualBytesButMalformedIsTrouble) {
    temp_dir dir;
    std::string large;
    while (large.size() < 17 * 1024 * 1024) {
        // Every transaction has the same number and values and so the same size, which makes the
        // division below exact. Each one counts for 1002 lines.
        large += reference_transaction(7, counting(1000));
    }
    const std::uint64_t lines = large.size() / reference_transaction(7, counting(1000)).size() * 1002;
    for (const std::string& good : {reference_transaction(0, {1}), large}) {
        // A transaction with a header and one value but no footer is added to the good content, so
        // the file ends while it is still open.
        const std::string content = good + "[[transaction]] 1\n0x00000001\n";
        write_file(dir / "e.dat", content);
        write_file(dir / "a.dat", content);
        const std::string e = (dir / "e.dat").string();
        const run_result r = vectors({"diff", e, (dir / "a.dat").string()});
        EXPECT_EQ(r.exit_code, 2);
        // The size tells which of the two contents is being tested: the small one has three lines
        // before the open transaction, the large one as many as were worked out above.
        const std::uint64_t before = good.size() == large.size() ? lines : 3;
        EXPECT_EQ(r.err, "vectors: " + e + ":" + std::to_string(before + 3) +
                             ": the file ends inside transaction 1 opened at line " +
                             std::to_string(before + 1) + "\n");
        EXPECT_EQ(r.out, "");
    }
    // The counterpart with nothing wrong: the same large content without the open transaction is
    // equal, and its transactions are all counted although one file alone is read.
    write_file(dir / "e.dat", large);
    write_file(dir / "a.dat", large);
    const run_result r = vectors({"diff", (dir / "e.dat").string(), (dir / "a.dat").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "equal: " + std::to_string(lines / 1002) + " transactions\n");
}

// Far more than the read-ahead holds, so that the actual file's reading thread meets the
// problem while the main thread is still comparing; under ThreadSanitizer this is the test of
// how the problem is handed over (the unsynchronised hand-over it replaced failed it often).
TEST(DiffTrouble, ProblemFoundLateInALongActualFile) {
    temp_dir dir;
    std::string content;
    for (int t = 0; t < 500; ++t) {
        // A transaction takes 1002 lines, so the 500 of them fill 501000 and the line added to the
        // actual file is number 501001. That line also makes the two files' bytes differ, so both
        // have to be read.
        content += reference_transaction(t, counting(1000, t));
    }
    write_file(dir / "e.dat", content);
    write_file(dir / "a.dat", content + "garbage\n");
    const std::string a = (dir / "a.dat").string();
    const run_result r = vectors({"diff", (dir / "e.dat").string(), a});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + a + ":501001: not a header, value or footer line\n");
}

TEST(Compare, EveryFileAgainstItsTwinWithJunitReport) {
    temp_dir dir;
    write_recording(dir / "expected", 1);
    write_recording(dir / "actual", 1);
    const fs::path expected = dir / "expected/C_OUT", actual = dir / "actual/C_OUT";
    // A file that exists on the expected side alone is reported as missing. It counts as a
    // difference and not as trouble, which is why the exit status is 1 and the report has two
    // failures and no errors.
    write_file(expected / "extra.dat", reference_transaction(0, {1}));
    write_file(actual / "output_end.dat", reference_transaction(0, {5}));
    const std::string junit = (dir / "report.xml").string();
    const run_result r = vectors({"compare", expected.string(), actual.string(), "--junit", junit});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "extra.dat: missing in " + actual.string() +
                         "\n"
                         "output_end.dat: 1 difference\n"
                         "  transaction 0, value 0: expected 0 (0x00000000), actual 5 (0x00000005)\n"
                         "output_hist.dat: equal (1 transaction)\n"
                         "compare: 3 files, 1 equal, 2 different, 0 in trouble\n");
    // The report is compared byte for byte: the files in the order of the printed lines, the
    // differences inside the failure element, and an equal file as an empty testcase.
    EXPECT_EQ(
        read_file(junit),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<testsuites>\n<testsuite name=\"vectors compare\" tests=\"3\" failures=\"2\" errors=\"0\">\n"
        "  <testcase classname=\"vectors\" name=\"extra.dat\">\n"
        "    <failure message=\"1 difference\">missing: " +
            actual.string() +
            "/extra.dat does not exist\n"
            "</failure>\n  </testcase>\n"
            "  <testcase classname=\"vectors\" name=\"output_end.dat\">\n"
            "    <failure message=\"1 difference\">transaction 0, value 0: expected 0 (0x00000000), actual 5 "
            "(0x00000005)\n</failure>\n  </testcase>\n"
            "  <testcase classname=\"vectors\" name=\"output_hist.dat\"/>\n"
            "</testsuite>\n</testsuites>\n");
}

TEST(Compare, EqualDirectories) {
    temp_dir dir;
    write_recording(dir / "expected", 3);
    write_recording(dir / "actual", 3);
    const run_result r = vectors(
        {"compare", (dir / "expected/INPUT_VECTORS").string(), (dir / "actual/INPUT_VECTORS").string()});
    EXPECT_EQ(r.exit_code, 0);
    // The line of totals is looked for within the output, as one line for each of the four input
    // files comes before it.
    EXPECT_NE(r.out.find("compare: 4 files, 4 equal, 0 different, 0 in trouble\n"), std::string::npos);
}

TEST(Compare, EmptyExpectedDirectoryIsTrouble) {
    temp_dir dir;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "a");
    const run_result r = vectors({"compare", (dir / "e").string(), (dir / "a").string()});
    EXPECT_EQ(r.exit_code, 2);
    // A directory without any .dat file is trouble, like the two empty files given to diff, so a
    // mistaken path for the expected files does not pass as equality.
    EXPECT_EQ(r.err, "vectors: nothing to compare: " + (dir / "e").string() + " holds no .dat file\n");
}

TEST(Replay, BadInputsAreNamed) {
    temp_dir dir;
    write_recording(dir.path(), 2);
    const std::string in = (dir / "INPUT_VECTORS").string(), out = (dir / "REPLAY").string();
    // Both input_n.dat and input_feature.dat hold two transactions, but the second is numbered 3
    // here and 1 there. Replay must not pair them by their place in the file alone.
    write_file(dir / "INPUT_VECTORS/input_n.dat",
               reference_transaction(0, {0}) + reference_transaction(3, {1}));
    run_result r = vectors({"replay", in, out});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "vectors: " + in + "/input_n.dat:4: transaction numbered 3 does not match " + in +
                         "/input_feature.dat, which numbers it 1\n");
    // Sample 0 of transaction 0 names bin 1000 (the fixture counts up from the transaction number).
    write_file(dir / "INPUT_VECTORS/input_n.dat", reference_transaction(0, {1}));
    // The features now start at 1000, one above the last bin. The n of transaction 0 was set to 1
    // just before, since with the fixture's 0 no sample would be used and the bad feature would
    // not matter.
    write_file(dir / "INPUT_VECTORS/input_feature.dat", reference_transaction(0, counting(1000, 1000)));
    r = vectors({"replay", in, out});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(
        r.err,
        "vectors: " + in +
            ": transaction 0: sample 0 has feature value 1000, which names no bin (bins are 0 to 999)\n");
}

// Every file under root with its bytes, links as "-> target": what a tool must leave alone.
void add_to_snapshot(const fs::path& root, const fs::path& directory,
                     std::map<std::string, std::string>& files) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // The status is taken without following links, so a dangling link or one that points to
        // itself can be recorded instead of raising an error. As links are tested before
        // directories, one that leads to a directory is not entered either.
        const fs::file_status status = fs::symlink_status(entry.path());
        if (fs::is_symlink(status)) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            // Directories get an entry of their own, so that an empty one left behind by a tool
            // makes two snapshots differ.
            files[name] = "(directory)";
            add_to_snapshot(root, entry.path(), files);
        } else {
            files[name] = read_file(entry.path());
        }
    }
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    // The map is ordered by name, so two snapshots can be compared whatever order the file system
    // lists the entries in. The root itself has no entry.
    std::map<std::string, std::string> files;
    add_to_snapshot(root, root, files);
    return files;
}

// A command run from the root of a recording with outputs of an earlier replay in REPLAY (and
// a copy of C_OUT in ACTUAL), which must fail with its exit status and leave every file as it was.
struct untouched_case {
    const char* name;
    // Called after the recording and the earlier outputs are in place, so it can change either. It
    // is nullptr where the command alone is the cause of the failure.
    void (*spoil)(const fs::path& root);
    std::string command;  // for sh -c, in the root
    int exit_code;
    std::string message;  // the start of stderr
    std::optional<rlim_t> file_size_limit = std::nullopt;  // for the run, with SIGXFSZ ignored
};

// A second transaction that ends inside its first line.
void malformed_later(const fs::path& root) {
    write_file(root / "INPUT_VECTORS/input_n.dat", reference_transaction(0, {0}) + "[[transaction]] 1\n");
}

// A second call whose n is beyond the kernel's limits.
void outside_limits_later(const fs::path& root) {
    // Each line is well formed and n is 1001 in the second call, against a limit of 1000. Replay
    // finds this out after a first call that was in order.
    write_file(root / "INPUT_VECTORS/input_n.dat",
               reference_transaction(0, {0}) + reference_transaction(1, {1001}));
}

void PrintTo(const untouched_case& c, std::ostream* out) {
    *out << c.name;
}

// The paths are relative because the test changes into the root first, and the messages repeat
// them that way. They are compared as the start of standard error, so a row may stop before a part
// that depends on the system. In the row with the limit of 4096 bytes, the failure comes in
// output_hist.dat, whose 1000 value lines of at least 11 bytes need more than that.
const untouched_case UNTOUCHED_CASES[] = {
    {"ReplayOfAMissingInputDirectory", nullptr, "replay INPUT_VECTOR C_OUT", 2,
     "vectors: INPUT_VECTOR/input_feature.dat: No such file or directory\n"},
    {"ReplayIntoItsInputDirectory", nullptr, "replay INPUT_VECTORS ./INPUT_VECTORS/", 2,
     "vectors: ./INPUT_VECTORS/ is the same directory as INPUT_VECTORS"},
    {"ReplayOfAMalformedLaterTransaction", malformed_later, "replay INPUT_VECTORS REPLAY", 2,
     "vectors: INPUT_VECTORS/input_n.dat:5: the file ends inside"},
    {"ReplayOutsideTheKernelsLimits", outside_limits_later, "replay INPUT_VECTORS REPLAY", 2,
     "vectors: INPUT_VECTORS: transaction 1: "},
    {"ReplayOfATransactionFarTooLong",
     [](const fs::path& root) {
         write_file(
             root / "INPUT_VECTORS/input_n.dat",
             reference_transaction(0, {0}) + reference_transaction(1, std::vector<std::int32_t>(600000, 1)));
     },
     "replay INPUT_VECTORS REPLAY", 2,
     "vectors: INPUT_VECTORS/input_n.dat:4: transaction 1 holds more than 500000 values, more than this tool "
     "reads\n"},
    // A replay into a directory that does not exist yet, failing once it has begun to write: no
    // directory is left behind, nor anything beside it.
    {"ReplayIntoANewDirectoryOfAMalformedLaterTransaction", malformed_later, "replay INPUT_VECTORS NEW", 2,
     "vectors: INPUT_VECTORS/input_n.dat:5: the file ends inside"},
    {"ReplayIntoANewDirectoryOutsideTheKernelsLimits", outside_limits_later, "replay INPUT_VECTORS NEW", 2,
     "vectors: INPUT_VECTORS: transaction 1: "},
    {"ReplayIntoANewDirectoryPastAFileSizeLimit", nullptr, "replay INPUT_VECTORS NEW", 2,
     "vectors: cannot write NEW/output_hist.dat: File too large\n", 4096},
    {"ReplayOverAnOutputThatIsADirectory",
     [](const fs::path& root) {
         // The directory that takes the output's place holds a file, and the snapshot contains
         // both. A replay that cleared the way for its output would therefore be noticed.
         fs::remove(root / "REPLAY/output_hist.dat");
         fs::create_directory(root / "REPLAY/output_hist.dat");
         write_file(root / "REPLAY/output_hist.dat/keep.dat", "mine");
     },
     "replay INPUT_VECTORS REPLAY", 2, "vectors: cannot write REPLAY/output_hist.dat: "},
    {"CheckOntoAFullDisk", nullptr, "check INPUT_VECTORS C_OUT >/dev/full", 2,
     "vectors: write error on standard output: No space left on device\n"},
    {"DumpOntoAFullDisk", nullptr, "dump INPUT_VECTORS/input_feature.dat >/dev/full", 2,
     "vectors: write error on standard output: No space left on device\n"},
    {"DiffOntoAFullDisk", nullptr, "diff C_OUT/output_hist.dat ACTUAL/output_hist.dat >/dev/full", 2,
     "vectors: write error on standard output: No space left on device\n"},
    {"CompareOntoAFullDisk", nullptr, "compare C_OUT ACTUAL >/dev/full", 2,
     "vectors: write error on standard output: No space left on device\n"},
    {"CompareWithADanglingLink",
     [](const fs::path& root) {
         // The link has a name that compare looks for, but its target does not exist. This must be
         // trouble with status 2, and not the missing file that would count as a difference with
         // status 1.
         fs::remove(root / "ACTUAL/output_end.dat");
         fs::create_symlink("nowhere.dat", root / "ACTUAL/output_end.dat");
     },
     "compare C_OUT ACTUAL", 2,
     "vectors: ACTUAL/output_end.dat: a symbolic link to a file that does not exist\n"},
    {"CompareWithALinkLoop",
     [](const fs::path& root) {
         // A link that points to itself cannot be resolved by the system, so opening it fails with
         // an error of its own, different from that of a missing file.
         fs::remove(root / "ACTUAL/output_end.dat");
         fs::create_symlink("output_end.dat", root / "ACTUAL/output_end.dat");
     },
     "compare C_OUT ACTUAL", 2, "vectors: ACTUAL/output_end.dat: Too many levels of symbolic links\n"},
    {"CompareWithAReportInAMissingDirectory", nullptr, "compare C_OUT ACTUAL --junit none/report.xml", 2,
     "vectors: cannot create none/report.xml: No such file or directory\n"},
};

class UntouchedByFailingTools : public testing::TestWithParam<untouched_case> {};

TEST_P(UntouchedByFailingTools, EveryFileSurvivesByteForByte) {
    temp_dir dir;
    write_recording(dir.path(), 2);
    fs::create_directories(dir / "REPLAY");
    write_file(dir / "REPLAY/output_hist.dat", "earlier hist\n");
    write_file(dir / "REPLAY/output_end.dat", "earlier end\n");
    // Copying a directory without options creates the target and copies the files directly inside,
    // which is all that C_OUT holds. The compare and diff rows so start from equal files and fail
    // for their own reason alone.
    fs::copy(dir / "C_OUT", dir / "ACTUAL");
    if (GetParam().spoil != nullptr) {
        GetParam().spoil(dir.path());
    }
    // Taken after the spoiling, whose changes are part of what must survive, and right before the
    // run, so that any later change is the tool's doing.
    const auto before = snapshot(dir.path());
    run_options options;
    options.file_size_limit = GetParam().file_size_limit;
    // The shell gets the tool as $0 and the root as $1, which keeps both out of the command's own
    // text. The command is left for the shell to split, so a row can redirect its output to
    // /dev/full. Through exec the tool takes the shell's place, and the exit status seen here is
    // its own. As cd comes first, VECTORS has to be a path that is valid from the root too.
    const run_result r = run(
        {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" " + GetParam().command, VECTORS, dir.path().string()},
        options);
    EXPECT_EQ(r.exit_code, GetParam().exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, GetParam().message.size()), GetParam().message);
    // Compares names, contents and link targets in one step, so an extra temporary file fails the
    // test as surely as a changed output does.
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Tools, UntouchedByFailingTools, testing::ValuesIn(UNTOUCHED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel on write_recording's call t, computed here: hist starts as t, t+1, ...; sample i
// (for i < n = t) adds weight t+i into bin t+i.
std::string replayed_hist(int t) {
    // For t = 2, bins 2 and 3 start at 4 and 5. Sample 0 adds 2 to the first and sample 1 adds 3
    // to the second, which leaves 6 and 8. The last bin used is 2t - 1, so t can be at most 500
    // before the index runs past the 1000 bins.
    std::vector<std::int32_t> hist = counting(1000, t);
    for (int i = 0; i < t; ++i) {
        hist[t + i] += t + i;
    }
    return reference_transaction(t, hist);
}

TEST(Replay, ReplacesOnlyItsOwnTwoFiles) {
    temp_dir dir;
    write_recording(dir.path(), 3);
    fs::create_directories(dir / "REPLAY");
    write_file(dir / "REPLAY/output_hist.dat", "earlier\n");
    write_file(dir / "REPLAY/notes.txt", "mine\n");
    const std::string in = (dir / "INPUT_VECTORS").string(), out = (dir / "REPLAY").string();
    const run_result r = vectors({"replay", in, out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "replay: 3 transactions of histogram from " + in + " into " + out + "\n");
    // The whole directory is compared: notes.txt is kept, the earlier output_hist.dat replaced,
    // output_end.dat created and nothing else left behind. The ends -1, 1 and 3 come from calls
    // with 0, 1 and 2 samples; for the last two, that is the bin of the last sample.
    EXPECT_EQ(snapshot(dir / "REPLAY"),
              (std::map<std::string, std::string>{
                  {"notes.txt", "mine\n"},
                  {"output_hist.dat", replayed_hist(0) + replayed_hist(1) + replayed_hist(2)},
                  {"output_end.dat", reference_transaction(0, {-1}) + reference_transaction(1, {1}) +
                                         reference_transaction(2, {3})},
              }));
}

// 300000 differences, every one shown and reported: keeping them would take some 80 MiB.
TEST(Memory, CompareOfManyDifferencesStaysFlat) {
#ifdef UNDER_SANITIZER
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the tool's";
#endif
    temp_dir dir;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "a");
    std::string expected, actual;
    for (int t = 0; t < 300; ++t) {
        // The actual values start one higher than the expected ones, so each of the 1000 values in
        // each of the 300 transactions differs, which gives the 300000.
        expected += reference_transaction(t, counting(1000, t));
        actual += reference_transaction(t, counting(1000, t + 1));
    }
    write_file(dir / "e/many.dat", expected);
    write_file(dir / "a/many.dat", actual);
    const long kib = peak_kib({VECTORS, "compare", "--all", "--junit", (dir / "report.xml").string(),
                               (dir / "e").string(), (dir / "a").string()});
    // A peak of 0 would pass the limit below without anything having been measured. The limit of
    // 32 MiB lies well under what keeping all the differences would take.
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 32 * 1024);
    // The count in the report shows that the run did compare and report everything, so the low
    // peak is not that of a tool that stopped early.
    const std::string report = read_file(dir / "report.xml");
    EXPECT_NE(report.find("<failure message=\"300000 differences\">"), std::string::npos);
}

// Every verdict a comparison can give its files (equal, different, missing, trouble) in a report
// that keeps the JUnit schema's rules, as CI systems check them.
TEST(Junit, EveryVerdictKeepsTheSchema) {
    temp_dir dir;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "a");
    // All four names exist on the expected side, and the actual side then gets three of them,
    // without missing.dat. Each file stands for the verdict it is named after.
    for (const char* name : {"equal.dat", "different.dat", "missing.dat", "malformed.dat"}) {
        write_file(dir / "e" / name, reference_transaction(0, {1}));
    }
    write_file(dir / "a/equal.dat", reference_transaction(0, {1}));
    write_file(dir / "a/different.dat", reference_transaction(0, {2}));
    write_file(dir / "a/malformed.dat", "[[transaction]] 0\n");
    const std::string junit = (dir / "report.xml").string();
    const run_result r = vectors({"compare", (dir / "e").string(), (dir / "a").string(), "--junit", junit});
    // Trouble outweighs differences: with two files different and one malformed, the status is 2
    // and not 1.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    const std::string xml = read_file(junit);
    EXPECT_EQ(junit_schema_problems(xml), std::vector<std::string>{});
    // The different and the missing file are the two failures, and the malformed one is the error.
    // The equal file adds to the tests alone.
    EXPECT_NE(xml.find("tests=\"4\" failures=\"2\" errors=\"1\""), std::string::npos) << xml;
}

TEST(Junit, NamesWithControlCharactersAndInvalidUtf8Parse) {
    temp_dir dir;
    fs::create_directories(dir / "e");
    fs::create_directories(dir / "a");
    // é and U+FFFD are kept; U+FFFE and U+FFFF are no XML characters.
    const std::string odd =
        "a\x01\t\xff\xc3\xa9\xed\xa0\x80"
        "\xef\xbf\xbd\xef\xbf\xbe\xef\xbf\xbf&<'\"\\.dat";
    // This file is not written on the actual side, so its name appears twice in the report: as an
    // attribute and, within the path of the missing file, as text. The two places have different
    // escaping rules.
    write_file(dir / "e" / odd, reference_transaction(0, {1}));
    write_file(dir / "e/same.dat", reference_transaction(0, {1}));
    write_file(dir / "a/same.dat", reference_transaction(0, {1}));
    const std::string junit = (dir / "report.xml").string();
    const run_result r = vectors({"compare", (dir / "e").string(), (dir / "a").string(), "--junit", junit});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // Bytes that XML cannot carry become \x and two digits, among them the three bytes of an
    // encoded surrogate, which is not valid UTF-8. A backslash in the name is doubled, so it
    // cannot be mistaken for such an escape. The tab is written as &#9; because a parser would
    // turn a bare one in an attribute into a space.
    const std::string escaped =
        "a\\x01&#9;\\xff\xc3\xa9\\xed\\xa0\\x80"
        "\xef\xbf\xbd\\xef\\xbf\\xbe\\xef\\xbf\\xbf&amp;&lt;'&quot;\\\\.dat";
    // The same name as element text, where a tab survives parsing and is left as it is. Everything
    // else is escaped as in the attribute.
    const std::string escaped_text =
        "a\\x01\t\\xff\xc3\xa9\\xed\\xa0\\x80"
        "\xef\xbf\xbd\\xef\\xbf\\xbe\\xef\\xbf\\xbf&amp;&lt;'&quot;\\\\.dat";
    EXPECT_EQ(read_file(junit),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites>\n<testsuite name=\"vectors compare\" tests=\"2\" failures=\"1\" errors=\"0\">\n"
              "  <testcase classname=\"vectors\" name=\"" +
                  escaped +
                  "\">\n"
                  "    <failure message=\"1 difference\">missing: " +
                  (dir / "a").string() + "/" + escaped_text +
                  " does not exist\n</failure>\n  </testcase>\n"
                  "  <testcase classname=\"vectors\" name=\"same.dat\"/>\n"
                  "</testsuite>\n</testsuites>\n");
    // And a strict XML parser reads the names back as the report spells them.
    const run_result parsed = run({"/usr/bin/python3", "-c",
                                   "import sys, xml.etree.ElementTree as E\n"
                                   "for c in E.parse(sys.argv[1]).iter('testcase'): print(c.get('name'))",
                                   junit});
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
    // The parser undoes XML's own escapes, so the tab, the ampersand, the angle bracket and the
    // quote are back. The \x forms and the doubled backslash are ordinary text to it and remain.
    EXPECT_EQ(parsed.out,
              "a\\x01\t\\xff\xc3\xa9\\xed\\xa0\\x80"
              "\xef\xbf\xbd\\xef\\xbf\\xbe\\xef\\xbf\\xbf&<'\"\\\\.dat\nsame.dat\n");
}

}  // namespace
