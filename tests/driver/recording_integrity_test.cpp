// Recordings that many recorders share, that faults and signals cut into: afterwards every file
// holds whole transactions, the six agree call by call, and every call that a recorder finished
// is there exactly once, in place.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernels/histogram/stimuli.h"
#include "kernels/histogram/test_case.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

const std::size_t COUNTS[] = {1000, 1000, 1000, 1, 1000, 1};
const char* const JOURNAL = RECORDING_JOURNAL;

struct transaction {
    std::int32_t number = 0;
    std::vector<std::int32_t> values;
};

// The transactions of a vector file, or nothing when it is not exactly a sequence of whole ones
// (rendered again with the independent reference and compared byte for byte).
std::optional<std::vector<transaction>> parse_whole(const std::string& text) {
    std::vector<transaction> result;
    std::size_t pos = 0;
    std::string rendered;
    while (pos < text.size()) {
        const std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos || text.compare(pos, 16, "[[transaction]] ") != 0) {
            return std::nullopt;
        }
        transaction t;
        t.number = static_cast<std::int32_t>(std::strtol(text.c_str() + pos + 16, nullptr, 10));
        pos = eol + 1;
        while (true) {
            const std::size_t end = text.find('\n', pos);
            if (end == std::string::npos) {
                return std::nullopt;
            }
            if (text.compare(pos, end - pos, "[[/transaction]]") == 0) {
                pos = end + 1;
                break;
            }
            if (text.compare(pos, 2, "0x") != 0) {
                return std::nullopt;
            }
            const auto bits = std::strtoull(text.c_str() + pos + 2, nullptr, 16);
            t.values.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
            pos = end + 1;
        }
        rendered += reference_transaction(t.number, t.values);
        result.push_back(std::move(t));
    }
    if (rendered != text) {
        return std::nullopt;
    }
    return result;
}

// One kernel call as the six files hold it.
struct recorded_call {
    std::int32_t number = 0;
    std::vector<std::int32_t> inputs[4];  // feature, weight, hist, n
    // The inputs' bytes, to tell which recorder's call it is.
    std::string key() const {
        std::string k;
        for (const auto& values : inputs) {
            k.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(std::int32_t));
        }
        return k;
    }
};

std::string key_of(const std::int32_t* feature, const std::int32_t* weight, const std::int32_t* hist,
                   std::int32_t n) {
    recorded_call c;
    c.inputs[0].assign(feature, feature + SAMPLE_COUNT);
    c.inputs[1].assign(weight, weight + SAMPLE_COUNT);
    c.inputs[2].assign(hist, hist + SAMPLE_COUNT);
    c.inputs[3] = {n};
    return c.key();
}

std::string testbench_key() {
    std::int32_t n = 0, feature[SAMPLE_COUNT], weight[SAMPLE_COUNT], hist[SAMPLE_COUNT];
    fill_test_case(n, feature, weight, hist);
    return key_of(feature, weight, hist, n);
}

std::string stimulus_key(const std::string& name, std::int32_t call) {
    static stimulus s;
    fill_stimulus(name, call, s);
    return key_of(s.feature, s.weight, s.hist, s.n);
}

// The recording under root, call by call, or nothing (and why in problem) when it is not a
// consistent one: a file that does not hold whole transactions, files that disagree on the count
// or numbers of transactions, a transaction of the wrong size, or outputs that are not the kernel
// applied to the inputs at the same position.
std::optional<std::vector<recorded_call>> read_recording(const fs::path& root, std::string& problem) {
    std::vector<transaction> files[6];
    for (std::size_t f = 0; f < 6; ++f) {
        if (!fs::exists(root / RECORDING_FILES[f])) {
            continue;
        }
        auto parsed = parse_whole(read_file(root / RECORDING_FILES[f]));
        if (!parsed) {
            problem = std::string(RECORDING_FILES[f]) + " does not hold whole transactions";
            return std::nullopt;
        }
        files[f] = std::move(*parsed);
    }
    std::vector<recorded_call> calls;
    for (std::size_t i = 0; i < files[0].size() || i < files[5].size(); ++i) {
        for (std::size_t f = 0; f < 6; ++f) {
            if (i >= files[f].size() || files[f][i].number != files[0][i].number ||
                files[f][i].values.size() != COUNTS[f]) {
                problem = std::string(RECORDING_FILES[f]) + " disagrees at position " + std::to_string(i);
                return std::nullopt;
            }
        }
        recorded_call c;
        c.number = files[0][i].number;
        for (std::size_t f = 0; f < 4; ++f) {
            c.inputs[f] = files[f][i].values;
        }
        std::vector<std::int32_t> hist = c.inputs[2];
        std::int32_t end = -1;
        for (std::int32_t k = 0; k < std::min<std::int32_t>(c.inputs[3][0], SAMPLE_COUNT); ++k) {
            const std::int32_t bin = c.inputs[0][static_cast<std::size_t>(k)];
            if (bin < 0 || bin >= SAMPLE_COUNT) {
                problem = "a feature outside the bins at position " + std::to_string(i);
                return std::nullopt;
            }
            auto& h = hist[static_cast<std::size_t>(bin)];
            h = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(h) +
                static_cast<std::uint32_t>(c.inputs[1][static_cast<std::size_t>(k)]));
            end = bin;
        }
        if (files[4][i].values != hist || files[5][i].values != std::vector<std::int32_t>{end}) {
            problem = "the outputs at position " + std::to_string(i) + " are not the kernel's";
            return std::nullopt;
        }
        calls.push_back(std::move(c));
    }
    if (files[0].size() != files[5].size()) {
        problem = "the files disagree on their count of transactions";
        return std::nullopt;
    }
    return calls;
}

// Every entry of the two directories with its content, but the record of counts.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        for (const auto& entry : fs::directory_iterator(root / sub)) {
            if (!is_counts_record(entry.path().filename().string())) {
                entries[std::string(sub) + "/" + entry.path().filename().string()] = read_file(entry.path());
            }
        }
    }
    return entries;
}

std::set<std::string> entry_names(const fs::path& root) {
    std::set<std::string> names;
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        for (const auto& entry : fs::directory_iterator(root / sub)) {
            names.insert(std::string(sub) + "/" + entry.path().filename().string());
        }
    }
    return names;
}

// What a recording of whole calls holds: the six files and the record of their counts.
const std::set<std::string> SIX_FILES = [] {
    std::set<std::string> names(std::begin(RECORDING_FILES), std::end(RECORDING_FILES));
    names.insert(RECORDING_COUNTS);
    return names;
}();

// Stimulus classes whose calls differ from each other and from the test bench's call.
const std::vector<std::string> DISTINCT_CLASSES = {
    "repeated_bins", "one_bin",    "consecutive_bins",          "empty",
    "single",        "negative_n", "zero_and_negative_weights", "wrap",
    "random",
};

const std::regex APPEND_FAILURE(
    R"(histogram: cannot append to \.\./(INPUT_VECTORS|C_OUT)/[a-z_]+\.dat: File too large\n)");

TEST(ConcurrentRecorders, EveryFinishedCallLandsWholeOnceAndInPlace) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    std::mt19937 random(20240607);
    struct recorder {
        std::string stimulus_class;  // empty for the test bench
        int count = 1;
        std::optional<rlim_t> limit;
        run_result result;
    };
    std::vector<recorder> recorders;
    for (int i = 0; i < 6; ++i) {
        recorders.push_back({"", 1, std::nullopt, {}});
    }
    // One limit below a single transaction always fails; the others fail wherever the growing
    // files reach them.
    recorders.push_back({"", 1, 5000, {}});
    for (int i = 0; i < 4; ++i) {
        recorders.push_back({"", 1, std::uniform_int_distribution<rlim_t>(20000, 600000)(random), {}});
    }
    for (std::size_t c = 0; c < 7; ++c) {
        const int count = std::uniform_int_distribution<int>(4, 12)(random);
        std::optional<rlim_t> limit;
        if (c >= 4) {
            limit = std::uniform_int_distribution<rlim_t>(20000, 600000)(random);
        }
        recorders.push_back({DISTINCT_CLASSES[c], count, limit, {}});
    }
    std::shuffle(recorders.begin(), recorders.end(), random);

    std::vector<std::thread> threads;
    for (recorder& r : recorders) {
        threads.emplace_back([&r, &work] {
            run_options options = in(work);
            options.file_size_limit = r.limit;
            r.result = r.stimulus_class.empty()
                           ? run({TESTBENCH}, options)
                           : run({RECORD_STIMULI, r.stimulus_class, std::to_string(r.count)}, options);
        });
    }
    for (auto& t : threads) {
        t.join();
    }

    int failed = 0, testbench_successes = 0;
    for (const recorder& r : recorders) {
        const bool success = r.result.exit_code == 0 && r.result.err.empty();
        if (!r.limit) {
            EXPECT_TRUE(success) << r.stimulus_class << ": " << r.result.err;
        } else if (!success) {
            ++failed;
            EXPECT_EQ(r.result.exit_code, 1);
            EXPECT_TRUE(std::regex_match(r.result.err, APPEND_FAILURE)) << r.result.err;
        }
        testbench_successes += r.stimulus_class.empty() && success;
    }
    EXPECT_GE(failed, 1);

    std::string problem;
    const auto calls = read_recording(dir.path(), problem);
    ASSERT_TRUE(calls) << problem;
    EXPECT_EQ(entry_names(dir.path()), SIX_FILES);

    // Which recorder made each call: the test bench's is one key, each class's calls another.
    const std::string testbench = testbench_key();
    std::map<std::string, std::pair<std::size_t, std::int32_t>> owner;
    for (std::size_t r = 0; r < recorders.size(); ++r) {
        for (std::int32_t call = 0; call < recorders[r].count && !recorders[r].stimulus_class.empty();
             ++call) {
            owner[stimulus_key(recorders[r].stimulus_class, call)] = {r, call};
        }
    }
    int testbench_calls = 0;
    std::vector<std::vector<std::int32_t>> seen(recorders.size());
    for (const recorded_call& c : *calls) {
        const std::string key = c.key();
        if (key == testbench) {
            ++testbench_calls;
            EXPECT_EQ(c.number, 0);
            continue;
        }
        const auto it = owner.find(key);
        ASSERT_NE(it, owner.end()) << "a call that no recorder made, numbered " << c.number;
        EXPECT_EQ(c.number, it->second.second);
        seen[it->second.first].push_back(it->second.second);
    }
    EXPECT_EQ(testbench_calls, testbench_successes);
    for (std::size_t r = 0; r < recorders.size(); ++r) {
        if (recorders[r].stimulus_class.empty()) {
            continue;
        }
        // A recorder's calls appear in its order, once each: all of them, or those before the
        // call that failed.
        const bool success = recorders[r].result.exit_code == 0;
        const auto landed = static_cast<std::int32_t>(seen[r].size());
        EXPECT_TRUE(success ? landed == recorders[r].count : landed < recorders[r].count)
            << recorders[r].stimulus_class;
        for (std::int32_t i = 0; i < landed; ++i) {
            EXPECT_EQ(seen[r][static_cast<std::size_t>(i)], i) << recorders[r].stimulus_class;
        }
    }
    run_options at_root;
    at_root.working_directory = dir.path();
    EXPECT_EQ(run({VECTORS, "check", "INPUT_VECTORS", "C_OUT"}, at_root).exit_code, 0);
}

const std::string ROLLBACK_LINE = "histogram: rolled back a call that did not finish: ";

// The line that undoes a call whose files before `last` were appended whole, on top of one
// earlier call (one_call), and whose file `last` holds half of a transaction more.
std::string rollback_line(const std::map<std::string, std::string>& one_call, std::size_t last) {
    std::string line = ROLLBACK_LINE;
    for (std::size_t f = 0; f <= last; ++f) {
        const std::size_t size = one_call.at(RECORDING_FILES[f]).size();
        const std::size_t now = f < last ? 2 * size : size + size / 2;
        line += (f == 0 ? "../" : ", ../") + std::string(RECORDING_FILES[f]) + " cut from " +
                std::to_string(now) + " to " + std::to_string(size) + " bytes";
    }
    return line + "\n";
}

// Every file of a snapshot holding its content twice: two calls of the test bench.
std::map<std::string, std::string> twice(std::map<std::string, std::string> one_call) {
    for (auto& [name, content] : one_call) {
        content += content;
    }
    return one_call;
}

std::vector<std::string> shim_environment(const std::string& file) {
    return {std::string("LD_PRELOAD=") + FAULT_SHIM, "FAULT_FILE=/" + file,
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

// A recorder stopped by the shim once file `file` holds `at` bytes, and sent `signal` there.
run_options stopped_in(const fs::path& work, std::size_t file, std::size_t at, int signal) {
    run_options options = in(work);
    options.environment = shim_environment(fs::path(RECORDING_FILES[file]).filename().string());
    options.environment.push_back("FAULT_STOP_AT=" + std::to_string(at));
    options.environment.push_back("FAULT_READY_FD=" + std::to_string(options.ready_fd));
    options.kill_signal = signal;
    return options;
}

// Where `count` calls of a stimulus class end in each file (the offset past each call's
// transaction), from a recording of them alone in a folder of its own.
std::vector<std::vector<std::size_t>> call_ends(const std::string& stimulus_class, int count) {
    temp_dir scratch;
    const fs::path work = make_run_layout(scratch.path());
    EXPECT_EQ(run({RECORD_STIMULI, stimulus_class, std::to_string(count)}, in(work)).exit_code, 0);
    std::vector<std::vector<std::size_t>> ends(6);
    for (std::size_t f = 0; f < 6; ++f) {
        const auto parsed = parse_whole(read_file(scratch / RECORDING_FILES[f]));
        EXPECT_TRUE(parsed) << RECORDING_FILES[f];
        std::size_t at = 0;
        for (const transaction& t : parsed.value_or(std::vector<transaction>{})) {
            at += reference_transaction(t.number, t.values).size();
            ends[f].push_back(at);
        }
    }
    return ends;
}

// A recorder stopped at a seeded byte of a seeded file, inside one of its calls, and signalled
// there: SIGKILL leaves that call for the next recorder to cut back, file by file; SIGTERM,
// SIGINT and SIGHUP are held until the call is whole and then end the recorder.
TEST(InterruptedRecorders, NextRecorderStartsFromTheLastWholeCall) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const auto reset = [&] {
        for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
            fs::remove_all(dir / sub);
            fs::create_directory(dir / sub);
        }
    };
    constexpr int CALLS = 100;
    std::map<std::string, std::vector<std::vector<std::size_t>>> ends_of;

    std::mt19937 random(1327);
    const int signals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
    const std::string testbench = testbench_key();
    for (int i = 0; i < 32; ++i) {
        const int signal = signals[i % 4];
        const std::string& stimulus_class =
            DISTINCT_CLASSES[static_cast<std::size_t>(i) % DISTINCT_CLASSES.size()];
        if (!ends_of.contains(stimulus_class)) {
            ends_of[stimulus_class] = call_ends(stimulus_class, CALLS);
        }
        const auto& ends = ends_of[stimulus_class];
        const auto file = std::uniform_int_distribution<std::size_t>(0, 5)(random);
        ASSERT_EQ(ends[file].size(), static_cast<std::size_t>(CALLS));
        // The stop: byte k of what the run appends to the file, in the transaction of call `call`.
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, ends[file].back() - 1)(random);
        const auto call = static_cast<std::size_t>(std::upper_bound(ends[file].begin(), ends[file].end(), k) -
                                                   ends[file].begin());
        SCOPED_TRACE("round " + std::to_string(i) + ", signal " + strsignal(signal) + ", " + stimulus_class +
                     ", stopped at byte " + std::to_string(k) + " of its " + RECORDING_FILES[file] +
                     ", in call " + std::to_string(call));
        reset();
        ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
        const auto before = snapshot(dir.path());
        const auto seed = [&](std::size_t f) { return before.at(RECORDING_FILES[f]).size(); };

        const run_result stopped = run({RECORD_STIMULI, stimulus_class, std::to_string(CALLS)},
                                       stopped_in(work, file, seed(file) + k, signal));
        EXPECT_EQ(stopped.term_signal, signal) << stopped.exit_code << " " << stopped.err;
        EXPECT_EQ(stopped.err, "");
        EXPECT_EQ(fs::exists(dir / JOURNAL), signal == SIGKILL);

        // What the next recorder cuts: the killed call's appends, up to the stop.
        std::string cut;
        for (std::size_t f = 0; signal == SIGKILL && f <= file; ++f) {
            const std::size_t length = seed(f) + (call == 0 ? 0 : ends[f][call - 1]);
            const std::size_t now = f < file ? seed(f) + ends[f][call] : seed(file) + k;
            if (now != length) {
                cut += (cut.empty() ? "" : ", ") + std::string("../") + RECORDING_FILES[f] + " cut from " +
                       std::to_string(now) + " to " + std::to_string(length) + " bytes";
            }
        }
        const run_result next = run({TESTBENCH}, in(work));
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(next.err, cut.empty() ? "" : ROLLBACK_LINE + cut + "\n");

        std::string problem;
        const auto calls = read_recording(dir.path(), problem);
        ASSERT_TRUE(calls) << problem;
        EXPECT_EQ(entry_names(dir.path()), SIX_FILES);
        // The seed call untouched, then the stopped run's whole calls in order, then the next run's.
        for (const auto& [name, content] : before) {
            EXPECT_EQ(read_file(dir / name).compare(0, content.size(), content), 0) << name;
        }
        const std::size_t landed = signal == SIGKILL ? call : call + 1;
        ASSERT_EQ(calls->size(), landed + 2);
        EXPECT_EQ(calls->front().key(), testbench);
        EXPECT_EQ(calls->back().key(), testbench);
        for (std::size_t c = 1; c + 1 < calls->size(); ++c) {
            const auto number = static_cast<std::int32_t>(c - 1);
            EXPECT_EQ((*calls)[c].number, number);
            EXPECT_EQ((*calls)[c].key(), stimulus_key(stimulus_class, number)) << "call " << number;
        }
    }
}

// A fault on one file of a call (half a block written, then an error): the recording is as it
// was before the call, byte for byte, entry for entry.
class FaultOnOneFile : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FaultOnOneFile, LeavesTheRecordingAsBeforeTheCall) {
    const auto [file, seeded] = GetParam();
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    if (seeded) {
        ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    }
    const auto before = snapshot(dir.path());
    const std::string name = RECORDING_FILES[file];
    run_options options = in(work);
    options.environment = shim_environment(fs::path(name).filename().string());
    const run_result r = run({TESTBENCH}, options);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "histogram: cannot append to ../" + name + ": Input/output error\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(EachFile, FaultOnOneFile, testing::Combine(testing::Range(0, 6), testing::Bool()),
                         [](const auto& info) {
                             return fs::path(RECORDING_FILES[std::get<0>(info.param)]).stem().string() +
                                    (std::get<1>(info.param) ? "_AfterOneCall" : "_FirstCall");
                         });

// A test bench killed with half of its transaction in file `file` written, on top of
// `calls_before` calls like one_call: the journal of its call stays behind.
void kill_in(const fs::path& work, const std::map<std::string, std::string>& one_call, std::size_t file,
             std::size_t calls_before = 1) {
    const std::size_t size = one_call.at(RECORDING_FILES[file]).size();
    const run_result killed =
        run({TESTBENCH}, stopped_in(work, file, calls_before * size + size / 2, SIGKILL));
    EXPECT_EQ(killed.term_signal, SIGKILL);
    EXPECT_TRUE(fs::exists(work / ".." / JOURNAL));
}

// A recorder killed while it appends to one file of a call (stopped there by the shim), after
// one call or in the recording's first: the next recorder cuts every file back to its length
// before that call (removing the files the call created), says so, and records its own.
class KilledInOneFile : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(KilledInOneFile, NextRecorderRollsTheCallBack) {
    const auto [file, seeded] = GetParam();
    const auto last = static_cast<std::size_t>(file);
    temp_dir dir, scratch;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(make_run_layout(scratch.path()))).exit_code, 0);
    const auto one_call = snapshot(scratch.path());
    if (seeded) {
        ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    }
    kill_in(work, one_call, last, seeded ? 1 : 0);

    std::string removed = ROLLBACK_LINE;
    for (std::size_t f = 0; f <= last; ++f) {
        removed += (f == 0 ? "../" : ", ../") + std::string(RECORDING_FILES[f]) + " removed";
    }
    const run_result next = run({TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, seeded ? rollback_line(one_call, last) : removed + "\n");
    EXPECT_EQ(snapshot(dir.path()), seeded ? twice(one_call) : one_call);
}

INSTANTIATE_TEST_SUITE_P(EachFile, KilledInOneFile, testing::Combine(testing::Range(0, 6), testing::Bool()),
                         [](const auto& info) {
                             return fs::path(RECORDING_FILES[std::get<0>(info.param)]).stem().string() +
                                    (std::get<1>(info.param) ? "_AfterOneCall" : "_FirstCall");
                         });

// A journal that does not belong to the files beside it: a recorder cuts nothing, keeps the
// journal, and names the first file that the journal's call cannot have left as it is.
struct foreign_journal {
    const char* name;
    // Given the recording `origin` (one call, then a test bench killed in output_hist.dat, whose
    // journal is `journal`) and a second recording `other` of two calls, makes the recording at
    // the root it returns hold a journal that does not fit, and sets the line expected.
    fs::path (*prepare)(const fs::path& origin, const fs::path& other, const std::string& journal,
                        std::string& expected);
};

std::string refusal(const std::string& what) {
    return "histogram: cannot record: ../" + what +
           ": not an unfinished call; remove ../INPUT_VECTORS/.recording-journal-histogram if the recording "
           "is right\n";
}

std::string identity_refusal(const fs::path& now, const fs::path& journaled, const std::string& name) {
    struct stat found {
    }, named{};
    EXPECT_EQ(stat(now.c_str(), &found), 0);
    EXPECT_EQ(stat(journaled.c_str(), &named), 0);
    return "histogram: cannot record: ../" + name + " is not the file that the journal names (device " +
           std::to_string(found.st_dev) + ", inode " + std::to_string(found.st_ino) +
           ", where the journal has device " + std::to_string(named.st_dev) + ", inode " +
           std::to_string(named.st_ino) +
           "): the journal is of other files (the recording copied or restored since, or the journal from "
           "another), so its call cannot be told here; remove ../INPUT_VECTORS/.recording-journal-histogram "
           "if "
           "the recording is right (`vectors check ../INPUT_VECTORS ../C_OUT` shows it)\n";
}

// The journal with the first number on the line of one file (its length) replaced.
std::string with_length(const std::string& journal, const std::string& file, const std::string& length) {
    return std::regex_replace(journal, std::regex("\n" + file + " [0-9]+ "),
                              "\n" + file + " " + length + " ");
}

void run_test_bench(const fs::path& root) {
    ASSERT_EQ(run({TESTBENCH}, in(root / "work")).exit_code, 0);
}

const foreign_journal FOREIGN_JOURNALS[] = {
    {"MoreCallsRecordedSince",
     [](const fs::path& origin, const fs::path&, const std::string& journal, std::string& expected) {
         run_test_bench(origin);  // rolls the killed call back, then records
         run_test_bench(origin);
         write_file(origin / JOURNAL, journal);
         expected =
             refusal("INPUT_VECTORS/input_feature.dat holds 2 whole transactions past the journal's length");
         return origin;
     }},
    {"InputsRestoredFromABackup",
     [](const fs::path& origin, const fs::path&, const std::string& journal, std::string& expected) {
         fs::copy(origin / "INPUT_VECTORS", origin / "backup");
         run_test_bench(origin);
         // The files that the journal names stay, elsewhere, so that their inodes are not reused.
         fs::rename(origin / "INPUT_VECTORS", origin / "replaced");
         fs::copy(origin / "backup", origin / "INPUT_VECTORS");
         EXPECT_EQ(read_file(origin / JOURNAL), journal);
         expected =
             identity_refusal(origin / "INPUT_VECTORS/input_feature.dat",
                              origin / "replaced/input_feature.dat", "INPUT_VECTORS/input_feature.dat");
         return origin;
     }},
    {"CopiedIntoAnotherRecording",
     [](const fs::path& origin, const fs::path& other, const std::string& journal, std::string& expected) {
         write_file(other / JOURNAL, journal);
         expected =
             identity_refusal(other / "INPUT_VECTORS/input_feature.dat",
                              origin / "INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_feature.dat");
         return other;
     }},
    {"RecordingCopiedWithItsCutCall",
     [](const fs::path& origin, const fs::path& other, const std::string&, std::string& expected) {
         // A copy of the directories (cp -r) holds the cut call and its journal, in files of
         // other inodes: the call may well be unfinished, so the line does not say it is not.
         for (const char* directory : {"INPUT_VECTORS", "C_OUT"}) {
             fs::remove_all(other / directory);
             fs::copy(origin / directory, other / directory, fs::copy_options::recursive);
         }
         expected =
             identity_refusal(other / "INPUT_VECTORS/input_feature.dat",
                              origin / "INPUT_VECTORS/input_feature.dat", "INPUT_VECTORS/input_feature.dat");
         return other;
     }},
    {"EditedLengthInsideATransaction",
     [](const fs::path& origin, const fs::path&, const std::string& journal, std::string& expected) {
         write_file(origin / JOURNAL, with_length(journal, "input_hist.dat", "10935"));
         expected = refusal(
             "INPUT_VECTORS/input_hist.dat does not end a transaction at the journal's length of 10935 "
             "bytes");
         return origin;
     }},
    {"EditedLengthPastTheEnd",
     [](const fs::path& origin, const fs::path&, const std::string& journal, std::string& expected) {
         write_file(origin / JOURNAL, with_length(journal, "input_n.dat", "100000"));
         expected =
             refusal("INPUT_VECTORS/input_n.dat holds 92 bytes, fewer than the journal's length of 100000");
         return origin;
     }},
    {"EditedCallNumber",
     [](const fs::path& origin, const fs::path&, const std::string& journal, std::string& expected) {
         write_file(origin / JOURNAL, std::regex_replace(journal, std::regex("^recording journal of call 0:"),
                                                         "recording journal of call 3:"));
         expected = refusal(
             "INPUT_VECTORS/input_feature.dat holds transaction 0 past the journal's length, not the "
             "journal's transaction 3");
         return origin;
     }},
    {"EditedIntoGarbage",
     [](const fs::path& origin, const fs::path&, const std::string&, std::string& expected) {
         write_file(origin / JOURNAL, "recording journal of call 0: nothing but this\nend\n");
         expected =
             "histogram: cannot record: ../INPUT_VECTORS/.recording-journal-histogram is not a journal that "
             "this "
             "recorder writes; move it away once `vectors check` has shown what the vector files hold\n";
         return origin;
     }},
};

void PrintTo(const foreign_journal& c, std::ostream* out) {
    *out << c.name;
}

class ForeignJournal : public testing::TestWithParam<foreign_journal> {};

TEST_P(ForeignJournal, CutsNothingAndIsKeptAndNamed) {
    temp_dir origin, other;
    const fs::path work = make_run_layout(origin.path());
    make_run_layout(other.path());
    run_test_bench(origin.path());
    run_test_bench(other.path());
    run_test_bench(other.path());
    kill_in(work, snapshot(origin.path()), 4);
    std::string expected;
    const fs::path root =
        GetParam().prepare(origin.path(), other.path(), read_file(origin / JOURNAL), expected);
    const auto before = snapshot(root);
    ASSERT_TRUE(before.contains(JOURNAL));

    const run_result r = run({TESTBENCH}, in(root / "work"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(snapshot(root), before);
}

INSTANTIATE_TEST_SUITE_P(Journal, ForeignJournal, testing::ValuesIn(FOREIGN_JOURNALS),
                         [](const auto& info) { return std::string(info.param.name); });

// Readers of a recording whose recorder was killed in a call (its inputs torn) say that a call was
// cut short, naming the journal, beside what they found; once the next recorder has rolled it back
// they read it as whole calls.
TEST(KilledRecorder, ReadersNameTheCallCutShort) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    run_test_bench(dir.path());
    kill_in(work, snapshot(dir.path()), 1);
    const std::string note =
        "a call of histogram was cut short there: its recorder left "
        "../INPUT_VECTORS/.recording-journal-histogram; "
        "the next recorder of histogram rolls it back";
    const run_result check = run({VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"}, in(work));
    EXPECT_EQ(check.exit_code, 2);
    EXPECT_NE(check.err.find("\nvectors: ../INPUT_VECTORS: " + note + "\n"), std::string::npos) << check.err;
    const run_result replay = run({VECTORS, "replay", "../INPUT_VECTORS", "../REPLAY"}, in(work));
    EXPECT_EQ(replay.exit_code, 2);
    EXPECT_EQ(
        replay.err,
        "vectors: ../INPUT_VECTORS/input_weight.dat:1503: the last line has no line feed (" + note + ")\n");
    run_test_bench(dir.path());
    EXPECT_EQ(run({VECTORS, "check", "../INPUT_VECTORS", "../C_OUT"}, in(work)).exit_code, 0);
}

// A call that appended all six transactions and was ended before it removed its journal (here its
// journal put back after the call) is whole: the next recorder keeps it, removes the journal
// and records its own.
TEST(JournalOfAWholeCall, IsRemovedAndTheCallKept) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    run_test_bench(dir.path());
    const auto one_call = snapshot(dir.path());
    kill_in(work, one_call, 5);
    const std::string journal = read_file(dir / JOURNAL);
    run_test_bench(dir.path());
    write_file(dir / JOURNAL, journal);

    const run_result next = run({TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, "");
    auto three_calls = one_call;
    for (auto& [name, content] : three_calls) {
        content += content + content;
    }
    EXPECT_EQ(snapshot(dir.path()), three_calls);
}

// The end of the refusal where the first files hold one transaction more, as a cut call leaves them.
const std::string COUNT_REFUSAL_END =
    "), so nothing was appended: a call cut short leaves its transactions in the first files only; cut "
    "the files that hold more back to the others' count (`vectors check ../INPUT_VECTORS ../C_OUT` shows "
    "each)\n";

// The end of the refusal for any other counts: no cut of the files pairs the transactions of one call.
const std::string MIXED_REFUSAL_END =
    "), so nothing was appended: not what a call cut short leaves (one transaction more in the first "
    "files only), so the files were edited or mixed from different recordings, and cutting them to one "
    "count would pair transactions of different calls; record afresh (`vectors check ../INPUT_VECTORS "
    "../C_OUT` shows each)\n";

std::string transactions(int n) {
    return std::to_string(n) + (n == 1 ? " transaction" : " transactions");
}

// The refusal of files whose inputs hold `inputs` transactions each and outputs `outputs`.
std::string count_refusal(int inputs, int outputs) {
    return "histogram: cannot record: the vector files do not hold the same number of calls (../" +
           std::string(RECORDING_FILES[0]) + ", ../" + RECORDING_FILES[1] + ", ../" + RECORDING_FILES[2] +
           " and ../" + RECORDING_FILES[3] + " hold " + transactions(inputs) + "; ../" + RECORDING_FILES[4] +
           " and ../" + RECORDING_FILES[5] + " hold " + transactions(outputs) +
           (inputs == outputs + 1 ? COUNT_REFUSAL_END : MIXED_REFUSAL_END);
}

// A recording whose files hold different numbers of calls, all numbered 0 and all whole, with no
// journal to tell why.
struct uneven_recording {
    const char* name;
    // Given a recording of one call (root) and its snapshot, makes its files uneven and returns
    // the refusal expected.
    std::string (*prepare)(const fs::path& root, const std::map<std::string, std::string>& one_call);
};

// A test bench killed once it has appended its inputs, before its first output byte.
void kill_before_outputs(const fs::path& root, const std::map<std::string, std::string>& one_call) {
    const run_result killed =
        run({TESTBENCH}, stopped_in(root / "work", 4, one_call.at(RECORDING_FILES[4]).size(), SIGKILL));
    EXPECT_EQ(killed.term_signal, SIGKILL);
    EXPECT_TRUE(fs::exists(root / JOURNAL));
}

const uneven_recording UNEVEN_RECORDINGS[] = {
    {"JournalOfACutCallRemoved",
     [](const fs::path& root, const std::map<std::string, std::string>& one_call) {
         kill_before_outputs(root, one_call);
         fs::remove(root / JOURNAL);
         return count_refusal(2, 1);
     }},
    {"JournalAndRecordOfCountsRemoved",
     [](const fs::path& root, const std::map<std::string, std::string>& one_call) {
         kill_before_outputs(root, one_call);
         fs::remove(root / JOURNAL);
         fs::remove(root / RECORDING_COUNTS);
         return count_refusal(2, 1);
     }},
    {"OutputsOfAnotherRecordingCopiedIn",
     [](const fs::path& root, const std::map<std::string, std::string>& one_call) {
         for (const char* name : {RECORDING_FILES[4], RECORDING_FILES[5]}) {
             fs::remove(root / name);
             write_file(root / name, one_call.at(name) + one_call.at(name));
         }
         return count_refusal(1, 2);
     }},
    {"TransactionDroppedByHandFromAMiddleFile",
     [](const fs::path& root, const std::map<std::string, std::string>& one_call) {
         // Two calls, of which input_n.dat lost one: cutting the others to its count would pair
         // its n with the other call's samples wherever the dropped one was not the last.
         for (const char* name : RECORDING_FILES) {
             if (name != RECORDING_FILES[3]) write_file(root / name, one_call.at(name) + one_call.at(name));
         }
         return "histogram: cannot record: the vector files do not hold the same number of calls (../" +
                std::string(RECORDING_FILES[0]) + ", ../" + RECORDING_FILES[1] + ", ../" +
                RECORDING_FILES[2] + ", ../" + RECORDING_FILES[4] + " and ../" + RECORDING_FILES[5] +
                " hold " + transactions(2) + "; ../" + RECORDING_FILES[3] + " holds " + transactions(1) +
                MIXED_REFUSAL_END;
     }},
};

void PrintTo(const uneven_recording& c, std::ostream* out) {
    *out << c.name;
}

// Files that end with the same call number but hold different numbers of calls: the recorder
// appends nothing and says which files hold how many, and advises cutting the files that hold more
// back to the others' count only where a cut call left them (which lets the next call in); any
// other counts it calls mixed.
class UnevenRecording : public testing::TestWithParam<uneven_recording> {};

TEST_P(UnevenRecording, IsRefusedUntilCutBackToTheSameCount) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    run_test_bench(dir.path());
    const auto one_call = snapshot(dir.path());
    const std::string expected = GetParam().prepare(dir.path(), one_call);
    const auto before = snapshot(dir.path());

    const run_result r = run({TESTBENCH}, in(work));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(snapshot(dir.path()), before);
    // A second refusal is the same: the recorder keeps no state from a refused call.
    EXPECT_EQ(run({TESTBENCH}, in(work)).err, expected);

    for (const auto& [name, content] : one_call) {
        fs::resize_file(dir / name, content.size());
    }
    const run_result next = run({TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(snapshot(dir.path()), twice(one_call));
}

INSTANTIATE_TEST_SUITE_P(Counts, UnevenRecording, testing::ValuesIn(UNEVEN_RECORDINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// The record of counts is a help, never the truth: one that does not match the files (edited, or
// left from a state that is gone) makes the recorder count them again, and a recording of whole
// calls goes on.
TEST(RecordOfCounts, ThatDoesNotMatchTheFilesIsCountedAgain) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    run_test_bench(dir.path());
    const auto one_call = snapshot(dir.path());
    const std::string first = read_file(dir / RECORDING_COUNTS);
    run_test_bench(dir.path());
    write_file(dir / RECORDING_COUNTS, first);  // the counts of one call beside files of two
    run_test_bench(dir.path());
    write_file(dir / RECORDING_COUNTS, "recording counts of histogram: garbage\nend\n");
    run_test_bench(dir.path());
    EXPECT_EQ(snapshot(dir.path()), twice(twice(one_call)));
    EXPECT_TRUE(read_file(dir / RECORDING_COUNTS).find(" 4\n") != std::string::npos);
    // A recording that an older recorder made has no record: its files are counted once.
    fs::remove(dir / RECORDING_COUNTS);
    run_test_bench(dir.path());
    const std::string record = read_file(dir / RECORDING_COUNTS);
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 8) << record;
    for (const char* name : RECORDING_FILES) {
        const std::string file = fs::path(name).filename().string();
        EXPECT_TRUE(std::regex_search(record, std::regex("\n" + file + " [0-9 ]+ 5\n"))) << file << "\n"
                                                                                         << record;
    }
}

// The files of one spmv call, from a recording of its own.
std::map<std::string, std::string> spmv_call() {
    temp_dir scratch;
    EXPECT_EQ(run({SPMV_TESTBENCH}, in(make_run_layout(scratch.path()))).exit_code, 0);
    std::map<std::string, std::string> files;
    for (const auto& [name, content] : snapshot(scratch.path())) {
        files[name] = content;
    }
    return files;
}

// Two kernels recording into one pair of directories: each kernel's journal is its own, so one
// kernel's killed call does not stop the other's recorders, and its own next recorder rolls it
// back.
TEST(TwoKernels, AKilledCallOfOneLeavesTheOtherRecording) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    const auto spmv = spmv_call();
    const std::string vec = "INPUT_VECTORS/input_vec.dat";
    run_test_bench(dir.path());
    ASSERT_EQ(run({SPMV_TESTBENCH}, in(work)).exit_code, 0);
    const auto both = snapshot(dir.path());
    const std::size_t size = spmv.at(vec).size();
    run_options stop = in(work);
    stop.environment = shim_environment("input_vec.dat");
    stop.environment.push_back("FAULT_STOP_AT=" + std::to_string(size + size / 2));
    stop.environment.push_back("FAULT_READY_FD=" + std::to_string(stop.ready_fd));
    stop.kill_signal = SIGKILL;
    EXPECT_EQ(run({SPMV_TESTBENCH}, stop).term_signal, SIGKILL);
    ASSERT_TRUE(fs::exists(dir / "INPUT_VECTORS/.recording-journal-spmv"));

    const run_result histogram = run({TESTBENCH}, in(work));
    EXPECT_EQ(histogram.exit_code, 0);
    EXPECT_EQ(histogram.err, "");
    EXPECT_TRUE(fs::exists(dir / "INPUT_VECTORS/.recording-journal-spmv"));

    const run_result next = run({SPMV_TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    std::string cut;
    for (const char* name : {"INPUT_VECTORS/input_val.dat", "INPUT_VECTORS/input_cols.dat",
                             "INPUT_VECTORS/input_row_delimiters.dat", "INPUT_VECTORS/input_vec.dat"}) {
        const std::size_t one = spmv.at(name).size();
        const std::size_t now = name == vec ? one + one / 2 : 2 * one;
        cut += (cut.empty() ? "" : ", ") + std::string("../") + name + " cut from " + std::to_string(now) +
               " to " + std::to_string(one) + " bytes";
    }
    EXPECT_EQ(next.err, "spmv: rolled back a call that did not finish: " + cut + "\n");
    auto expected = both;
    for (auto& [name, content] : expected) {
        content += spmv.contains(name) ? spmv.at(name) : content;  // each holds one call
    }
    EXPECT_EQ(snapshot(dir.path()), expected);
}

// A journal of the name that every kernel's recorder used before each had its own, as an older
// recorder leaves it: the recorder of the kernel whose files it names rolls its call back; the
// other kernel's recorders leave it where it is.
TEST(SharedJournalOfAnOlderRecorder, IsRolledBackByItsKernelAndLeftByTheOther) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    run_test_bench(dir.path());
    const auto one_call = snapshot(dir.path());
    kill_in(work, one_call, 4);
    const fs::path shared = dir / "INPUT_VECTORS/.recording-journal";
    fs::rename(dir / JOURNAL, shared);
    const std::string journal = read_file(shared);

    const run_result spmv = run({SPMV_TESTBENCH}, in(work));
    EXPECT_EQ(spmv.exit_code, 0);
    EXPECT_EQ(spmv.err, "");
    EXPECT_EQ(read_file(shared), journal);

    const run_result next = run({TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, rollback_line(one_call, 4));
    EXPECT_FALSE(fs::exists(shared));
    for (const auto& [name, content] : twice(one_call)) {
        EXPECT_EQ(read_file(dir / name), content) << name;
    }
}

TEST(FailedRollback, IsReportedAndTheNextRecorderFinishesIt) {
    temp_dir dir;
    const fs::path work = make_run_layout(dir.path());
    ASSERT_EQ(run({TESTBENCH}, in(work)).exit_code, 0);
    const auto one_call = snapshot(dir.path());

    run_options options = in(work);
    options.environment = shim_environment("output_end.dat");
    options.environment.push_back("FAULT_ROLLBACK=1");
    const run_result failed = run({TESTBENCH}, options);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err,
              "histogram: cannot append to ../C_OUT/output_end.dat: Input/output error; cannot roll back "
              "../INPUT_VECTORS/input_feature.dat: Input/output error "
              "(../INPUT_VECTORS/.recording-journal-histogram "
              "keeps the lengths before the call, for the next recorder to restore)\n");
    EXPECT_TRUE(fs::exists(dir / JOURNAL));

    // Five whole appends and half of the last one's first block are undone.
    const run_result next = run({TESTBENCH}, in(work));
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, rollback_line(one_call, 5));
    EXPECT_EQ(snapshot(dir.path()), twice(one_call));
}

}  // namespace
