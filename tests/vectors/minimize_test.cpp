// vectors minimize on recordings of record_stimuli: the calls it chooses against a greedy cover
// worked out here with `vectors coverage` alone, the recording it writes against its source's
// transactions, and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs the vectors tool on small recordings made in fresh temporary directories and judges it by
// its exit code, its printed text and the files it leaves. transactions_of and transactions_at
// take recorded files apart and put chosen calls back together, while coverage_of and score turn a
// directory of inputs into one number. greedy_cover builds on these to work out the expected
// ranking, which is held against what ranked_calls reads from the tool's own output. Each test
// records first, then changes or spoils the recording if it needs to, and only then runs minimize,
// since the tool works on files already on disk.
const std::vector<std::string> INPUT_FILES = {"input_feature.dat", "input_hist.dat", "input_n.dat",
                                              "input_weight.dat"};

// The names of the vector files in a directory.
std::set<std::string> vector_files_in(const fs::path& dir) {
    // A sorted set, so that two directories compare equal whatever order the file system lists
    // them in.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".dat") names.insert(entry.path().filename());
    }
    return names;
}

// The transactions of a file at the given places, numbered from 0, as the vector format has them.
std::string transactions_at(const std::vector<std::vector<std::string>>& transactions,
                            const std::vector<std::size_t>& places) {
    std::string text;
    // Transactions get new numbers from their position in places, not their old ones: places {0,
    // 2} writes source call 0 as transaction 0 and source call 2 as transaction 1. Each place must
    // be below transactions.size(), because the lookup is not range checked. Empty places give an
    // empty text.
    for (std::size_t k = 0; k < places.size(); ++k) {
        text += "[[transaction]] " + std::to_string(k) + "\n";
        for (const std::string& line : transactions[places[k]]) text += line + "\n";
        text += "[[/transaction]]\n";
    }
    return text;
}

// goal must be above 0, because score divides by it.
struct hits_and_goal {
    unsigned long long hits, goal;
};

// The points that `vectors coverage --json` counts in a directory of inputs.
std::vector<hits_and_goal> coverage_of(const fs::path& inputs) {
    // Status 1 means that some goal is unmet, which is usual for the partial sets of calls
    // measured here; anything higher is trouble with the run itself.
    const run_result r = run({VECTORS, "coverage", inputs.string(), "--json"});
    EXPECT_LE(r.exit_code, 1) << r.err;
    std::vector<hits_and_goal> points;
    // Takes hits and goal only where they stand side by side in this order. Points keep the order
    // in which they are printed, so the same index names the same point in two results for one
    // kernel.
    const std::regex point(R"re("hits": (\d+), "goal": (\d+))re");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), point); it != std::sregex_iterator();
         ++it) {
        points.push_back({std::stoull((*it)[1]), std::stoull((*it)[2])});
    }
    // Without any point every set of calls would score 0 and greedy_cover would choose nothing, so
    // a change in the JSON's form has to show up here.
    EXPECT_FALSE(points.empty()) << r.out;
    return points;
}

// Hits toward each goal, capped at the goal and weighted by lcm(goals) / goal.
unsigned long long score(const std::vector<hits_and_goal>& points) {
    // Whole numbers keep ties exact, which the tie rule of greedy_cover depends on. With goals 1
    // and 1000 the common multiple is 1000: 3 hits of 1 and 250 hits of 1000 give 1 * 1000 + 250 *
    // 1 = 1250. A goal that is met is thus worth the same whatever its size, and hits past it add
    // nothing.
    unsigned long long common = 1, total = 0;
    for (const hits_and_goal& p : points) common = std::lcm(common, p.goal);
    for (const hits_and_goal& p : points) total += std::min(p.hits, p.goal) * (common / p.goal);
    return total;
}

// Plain greedy cover: every round measures every call not chosen with `vectors coverage` on the
// chosen calls and it, in recording order, and takes the best, the earlier on a tie. lines (one
// set per call, or none) are points too, each weighing as much as a goal met.
std::vector<std::size_t> greedy_cover(const fs::path& inputs, const fs::path& scratch,
                                      const std::vector<std::set<std::string>>& lines = {}) {
    std::map<std::string, std::vector<std::vector<std::string>>> files;
    for (const std::string& name : vector_files_in(inputs))
        files[name] = transactions_of(read_file(inputs / name));
    // The first file's count stands for all of them, so the files of the recording must hold
    // equally many calls.
    const std::size_t calls = files.empty() ? 0 : files.begin()->second.size();
    std::vector<std::size_t> order, chosen;
    unsigned long long current = 0;
    for (;;) {
        // The value calls is no valid index and means that no call has improved the score yet in
        // this round.
        std::size_t best = calls;
        unsigned long long best_score = current;
        for (std::size_t c = 0; c < calls; ++c) {
            if (std::find(chosen.begin(), chosen.end(), c) != chosen.end()) continue;
            std::vector<std::size_t> trial = chosen;
            trial.push_back(c);
            // Put back in recording order, as minimize writes its suite. Some points depend on the
            // calls before: in the ranking of the suite of fifteen, back_to_back and
            // n_after_larger_n are added only once a second call has joined the first.
            std::sort(trial.begin(), trial.end());
            const fs::path dir = scratch / ("trial" + std::to_string(c));
            fs::create_directories(dir);
            for (const auto& [name, transactions] : files)
                write_file(dir / name, transactions_at(transactions, trial));
            const std::vector<hits_and_goal> points = coverage_of(dir);
            unsigned long long s = score(points);
            if (!lines.empty()) {
                // A line weighs as much as a goal met, which is common in score. With a common
                // multiple of 1000, a call that reaches two new lines gains 2000 on top of its
                // points. The set counts a line once however many chosen calls reach it. lines is
                // indexed by call, so it needs a set for every call.
                unsigned long long common = 1;
                for (const hits_and_goal& p : points) common = std::lcm(common, p.goal);
                std::set<std::string> reached;
                for (const std::size_t t : trial) reached.insert(lines[t].begin(), lines[t].end());
                s += common * reached.size();
            }
            fs::remove_all(dir);
            // Strictly greater, which does two jobs: on a tie the earlier call stays, and a call
            // that adds nothing is not chosen at all.
            if (s > best_score) {
                best = c;
                best_score = s;
            }
        }
        // Ends when no remaining call raises the score. Every other round uses up one call, so the
        // loop ends after at most calls + 1 rounds; a recording without calls returns an empty
        // order at once.
        if (best == calls) return order;
        order.push_back(best);
        chosen.push_back(best);
        current = best_score;
    }
}

// The calls of the ranking that minimize printed, in the order chosen.
std::vector<std::size_t> ranked_calls(const std::string& out) {
    std::vector<std::size_t> calls;
    // Matches a rank, a call and the two spaces before the goals it adds. The heading and the
    // summary lines do not match, as they have no number at their start. A match stops before the
    // row's end, which leaves the next newline for the next row.
    const std::regex row(R"re(\n *(\d+) +(\d+)  )re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), row); it != std::sregex_iterator(); ++it) {
        // Ranks must count up from 1, so a row that the pattern missed is noticed instead of
        // silently shortening the ranking.
        EXPECT_EQ(std::stoul((*it)[1]), calls.size() + 1) << out;
        calls.push_back(std::stoul((*it)[2]));
    }
    return calls;
}

// The parameter is the argument list given to record_stimuli, so another kind of recording needs
// only another entry in the instantiation below.
class MinimizedRecordings : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MinimizedRecordings, ChoosesTheGreedyCoverAndWritesItsTransactions) {
    temp_dir dir;
    std::vector<std::string> record = {RECORD_STIMULI};
    record.insert(record.end(), GetParam().begin(), GetParam().end());
    ASSERT_EQ(run(record, in(make_run_layout(dir.path()))).exit_code, 0);
    const fs::path inputs = dir / "INPUT_VECTORS", suite = dir / "SUITE";
    // The expected ranking comes from a loop that measures one call at a time, so running with
    // --jobs 2 must not change which calls are chosen or their order.
    const run_result r = run({VECTORS, "minimize", inputs.string(), suite.string(), "--jobs", "2"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<std::size_t> ranking = ranked_calls(r.out);
    EXPECT_EQ(ranking, greedy_cover(inputs, dir / "scratch"));
    // The ranking is in order of choice, but the suite is written in recording order: a ranking of
    // 0, 1, 2, 4, 3 is written as 0, 1, 2, 3, 4.
    std::vector<std::size_t> places = ranking;
    std::sort(places.begin(), places.end());

    // Only the input directory is named on the command line; minimize finds the recorded outputs
    // in C_OUT beside it and must cut both sides to the same calls.
    for (const char* side : {"INPUT_VECTORS", "C_OUT"}) {
        const std::set<std::string> names = vector_files_in(dir / side);
        ASSERT_FALSE(names.empty());
        // Collected without the .dat filter of vector_files_in, so a stray file of any kind in the
        // suite fails the comparison.
        std::set<std::string> written;
        for (const auto& entry : fs::directory_iterator(suite / side))
            written.insert(entry.path().filename());
        EXPECT_EQ(written, names);
        for (const std::string& name : names) {
            const fs::path source = dir / side / name;
            EXPECT_EQ(read_file(suite / side / name),
                      transactions_at(transactions_of(read_file(source)), places))
                << name;
        }
    }
    // Every goal that the recording meets, the suite meets.
    const std::vector<hits_and_goal> recorded = coverage_of(inputs),
                                     kept = coverage_of(suite / "INPUT_VECTORS");
    // Stops the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(recorded.size(), kept.size());
    for (std::size_t k = 0; k < recorded.size(); ++k) {
        // Stricter than goals met: where the recording reaches only 700 of 1000, the suite must
        // still reach 700. Hits past a goal may be lost, hence the cap on both sides.
        EXPECT_EQ(std::min(kept[k].hits, kept[k].goal), std::min(recorded[k].hits, recorded[k].goal)) << k;
    }
    EXPECT_NE(r.out.find("\nminimize: " + std::to_string(places.size()) + " of "), std::string::npos)
        << r.out;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// the printed argument list goes through test_name_of.
INSTANTIATE_TEST_SUITE_P(Minimize, MinimizedRecordings,
                         testing::Values(std::vector<std::string>{"--seed", "5", "table", "12"},
                                         std::vector<std::string>{"--seed", "3", "random", "8"},
                                         std::vector<std::string>{"--kernel", "spmv", "table", "10"}),
                         [](const auto& info) { return test_name_of(testing::PrintToString(info.param)); });

// The circuit's lines of each call (as the harness's --call-lines writes them) join the goals: a
// line that a single call reaches keeps that call in the suite.
TEST(MinimizeWithLines, TheSuiteKeepsTheCircuitsLinesWithTheGoals) {
    temp_dir dir;
    ASSERT_EQ(run({RECORD_STIMULI, "--seed", "5", "table", "12"}, in(make_run_layout(dir.path()))).exit_code, 0);
    std::vector<std::set<std::string>> lines(12, {"core.sv:10"});
    lines[7].insert("core.sv:31");
    lines[9].insert({"core.sv:31", "core.sv:32"});
    lines[11].insert("other.sv:5");
    std::string listed;
    // One row per call: its number, then each line after a tab, such as 9, core.sv:10, core.sv:31,
    // core.sv:32.
    for (std::size_t c = 0; c < lines.size(); ++c) {
        listed += std::to_string(c);
        for (const std::string& line : lines[c]) listed += "\t" + line;
        listed += "\n";
    }
    write_file(dir / "lines.txt", listed);
    const fs::path inputs = dir / "INPUT_VECTORS";
    const run_result r = run({VECTORS, "minimize", inputs.string(), (dir / "SUITE").string(), "--lines",
                              (dir / "lines.txt").string()});
    ASSERT_LE(r.exit_code, 1) << r.out << r.err;
    const std::vector<std::size_t> ranking = ranked_calls(r.out);
    EXPECT_EQ(ranking, greedy_cover(inputs, dir / "scratch", lines));
    EXPECT_NE(std::find(ranking.begin(), ranking.end(), 9), ranking.end()) << r.out;
    EXPECT_NE(std::find(ranking.begin(), ranking.end(), 11), ranking.end()) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nminimize: [0-9]+ of 12 calls keep (all 27 goals|the [0-9]+ "
                                                    "of 27 goals that the recording meets) and 4 lines")))
        << r.out;
}

// A file of lines that is not of the recording: a call missing, one too many, a field that is no
// FILE:LINE, a call numbered otherwise.
TEST(MinimizeWithLines, LinesOfAnotherRecordingAreRefused) {
    struct lines_case {
        std::string listed, said;
    };
    // Every listing is set against a recording of two calls, numbered 0 and 1. A bare number is a
    // call that reaches no line and is accepted, which is why the second case fails only at its
    // third row.
    const std::vector<lines_case> cases = {
        {"0\tcore.sv:1\n", "lines.txt holds 1 line where INPUT_VECTORS holds 2 calls"},
        {"0\n1\n2\n", "lines.txt:3: a line past the 2 calls of INPUT_VECTORS: not the lines of its calls"},
        {"0\tcore.sv:1\n1\tcore\n", "lines.txt:2: 'core' is no FILE:LINE"},
        {"0\n0\n", "lines.txt:2: transaction '0' where call 1 of INPUT_VECTORS is numbered 1"},
    };
    for (const lines_case& c : cases) {
        temp_dir dir;
        ASSERT_EQ(run({RECORD_STIMULI, "suite", "2"}, in(make_run_layout(dir.path()))).exit_code, 0);
        write_file(dir / "lines.txt", c.listed);
        // Run inside the temporary directory with relative paths, so that the messages hold the
        // short names expected above.
        const run_result r = run({VECTORS, "minimize", "INPUT_VECTORS", "SUITE", "--lines", "lines.txt"}, in(dir.path()));
        EXPECT_EQ(r.exit_code, 2) << c.listed;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "SUITE")) << c.listed;
    }
}

TEST(MinimizeRanking, SuiteOfFifteenKeepsItsFirstFive) {
    temp_dir dir;
    ASSERT_EQ(run({RECORD_STIMULI, "suite", "15"}, in(make_run_layout(dir.path()))).exit_code, 0);
    const run_result r = run({VECTORS, "minimize", "INPUT_VECTORS", "SUITE"}, in(dir.path()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, so any change of wording, spacing or choice shows here. The
    // five rows add 13, 9, 2, 2 and 1 goals, 27 in all. Call 4 ranks before call 3 because it adds
    // two goals to call 3's one.
    EXPECT_EQ(r.out,
              "minimize histogram in INPUT_VECTORS: 15 calls\n"
              "rank    call  adds\n"
              "   1       0  n_full, first_use_of_bin, bins_hit (+1000, 1000 of 1000), weight_zero, "
              "weight_negative, weight_min, weight_max, sum_wraps_up, sum_wraps_down, hist_start_min, "
              "hist_start_max, hist_first_changed, hist_last_changed\n"
              "   2       1  n_partial, same_bin_distance_1, same_bin_distance_2, same_bin_distance_3, "
              "same_bin_distance_4_to_16, same_bin_distance_over_16, samples_past_n_nonzero, back_to_back, "
              "n_after_larger_n\n"
              "   3       2  n_power_of_two, all_samples_one_bin\n"
              "   4       4  n_at_most_0, empty_after_nonempty\n"
              "   5       3  n_is_1\n"
              "minimize: 5 of 15 calls keep all 27 goals\n"
              "minimize: wrote SUITE/INPUT_VECTORS and SUITE/C_OUT, transactions 0 to 4\n");
}

TEST(MinimizeRanking, GoalsThatTheRecordingMissesAreNamed) {
    temp_dir dir;
    ASSERT_EQ(run({RECORD_STIMULI, "one_bin", "3"}, in(make_run_layout(dir.path()))).exit_code, 0);
    const run_result r = run({VECTORS, "minimize", "INPUT_VECTORS", "SUITE"}, in(dir.path()));
    // Goals that the recording itself never meets are reported but are no failure of minimize, so
    // the status stays 0.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The + 1 drops the newline, so that the pattern's ^ stands at the summary's first character.
    // The dot does not match a newline, which keeps the whole match within that one line.
    const std::string summary = r.out.substr(r.out.find("\nminimize: ") + 1);
    EXPECT_TRUE(
        std::regex_search(summary, std::regex("^minimize: [0-9] of 3 calls keep the [0-9]+ of 27 goals that "
                                              "the recording meets; [0-9]+ stay unmet: n_at_most_0, .*"
                                              "bins_hit \\([0-9] of 1000\\), ")))
        << r.out;
}

TEST(MinimizeWithoutOutputs, WritesTheInputsAlone) {
    temp_dir dir;
    ASSERT_EQ(run({RECORD_STIMULI, "suite", "6"}, in(make_run_layout(dir.path()))).exit_code, 0);
    // Only the inputs are left, which is no error: minimize still chooses its calls and says that
    // the outputs were not there to copy.
    fs::remove_all(dir / "C_OUT");
    const run_result r = run({VECTORS, "minimize", "INPUT_VECTORS", "SUITE"}, in(dir.path()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.out.find("\nminimize: wrote SUITE/INPUT_VECTORS, transactions 0 to 4 (no recorded outputs beside "
                   "the inputs: 'vectors replay' makes them)\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(dir / "SUITE/INPUT_VECTORS/input_n.dat"));
    EXPECT_FALSE(fs::exists(dir / "SUITE/C_OUT"));
}

// A recording made bad, and the line that refuses it; nothing is written.
struct refusal {
    // Also the name of the test, so it must be unique and made of letters, digits and underscores.
    const char* name;
    // Called with the temporary directory after the recording is made and before minimize runs; it
    // does nothing where the arguments alone cause the refusal.
    std::function<void(const fs::path& root)> spoil;
    std::vector<std::string> arguments;  // after "minimize", run in root
    std::string error;                   // a part of the one line on stderr
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// refusal. Without it a failing case would be printed as raw bytes.
void PrintTo(const refusal& r, std::ostream* os) {
    *os << r.name;
}

// Each entry starts from a fresh recording of three calls. Where an error begins with a slash, the
// part of the message before it is left open.
const std::vector<refusal> REFUSALS = {
    {"missing_input_directory",
     [](const fs::path&) {},
     {"MISSING", "SUITE"},
     "vectors: MISSING/input_feature.dat: No such file or directory\n"},
    {"existing_output",
     [](const fs::path& root) {
         fs::create_directory(root / "SUITE");
         write_file(root / "SUITE/mine.txt", "mine\n");
     },
     {"INPUT_VECTORS", "SUITE"},
     "vectors: SUITE exists: minimize writes a new recording and replaces nothing (name another "
     "OUTPUT_DIR)\n"},
    {"existing_empty_output",
     [](const fs::path& root) { fs::create_directory(root / "SUITE"); },
     {"INPUT_VECTORS", "SUITE"},
     "vectors: SUITE exists: minimize writes a new recording and replaces nothing (name another "
     "OUTPUT_DIR)\n"},
    {"output_inside_the_recording",
     [](const fs::path&) {},
     {"INPUT_VECTORS", "INPUT_VECTORS/SUITE"},
     "vectors: INPUT_VECTORS/SUITE lies in INPUT_VECTORS: the new recording goes beside the one it is made "
     "of\n"},
    {"output_in_a_missing_directory",
     [](const fs::path&) {},
     {"INPUT_VECTORS", "nowhere/SUITE"},
     "vectors: cannot create nowhere/SUITE: No such file or directory\n"},
    {"outputs_of_fewer_calls",
     [](const fs::path& root) {
         const auto t = transactions_of(read_file(root / "C_OUT/output_end.dat"));
         // Keeps calls 0 and 1 of three, so this output file is well formed but one call short of
         // the inputs.
         write_file(root / "C_OUT/output_end.dat", transactions_at(t, {0, 1}));
     },
     {"INPUT_VECTORS", "SUITE"},
     "/C_OUT/output_end.dat holds 2 transactions where INPUT_VECTORS holds 3 calls\n"},
    {"outputs_missing_one_file",
     [](const fs::path& root) { fs::remove(root / "C_OUT/output_end.dat"); },
     {"INPUT_VECTORS", "SUITE"},
     "/C_OUT/output_end.dat is missing beside "},
    {"no_transaction",
     [](const fs::path& root) {
         // All the input files are emptied together, so that they agree on 0 calls and the refusal
         // is about having nothing to choose from.
         for (const std::string& name : INPUT_FILES) write_file(root / "INPUT_VECTORS" / name, "");
     },
     {"INPUT_VECTORS", "SUITE"},
     "vectors: nothing to minimize: INPUT_VECTORS holds no transaction\n"},
};

class MinimizeRefusals : public testing::TestWithParam<refusal> {};

TEST_P(MinimizeRefusals, OneLineStatusTwoNothingWritten) {
    temp_dir dir;
    ASSERT_EQ(run({RECORD_STIMULI, "suite", "3"}, in(make_run_layout(dir.path()))).exit_code, 0);
    GetParam().spoil(dir.path());
    // Lists names below the root, files and directories alike, not their contents.
    const auto listing = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            names.insert(fs::relative(entry.path(), dir.path()).string());
        }
        return names;
    };
    // Taken after spoil, so that what the case itself adds or removes, such as SUITE/mine.txt,
    // does not count as a change made by minimize.
    const std::set<std::string> before = listing();
    std::vector<std::string> argv = {VECTORS, "minimize"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const run_result r = run(argv, in(dir.path()));
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
    // Exactly one newline: the refusal is a single line, with no usage text or second error after
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Minimize, MinimizeRefusals, testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
