// Which recording a path belongs to, seen through the lock that a reader takes: with the lock of
// a recording held as a recorder holds it, a reader of any spelling of a path of that recording
// waits (and here gives up quickly), a reader of anything else does not.

#include "calls/recording_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "recording/call_guard.h"
#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct path_case {
    const char* path;  // under the test's directory
    bool locked;       // belongs to the recording in INPUT_VECTORS and C_OUT there
};

void PrintTo(const path_case& c, std::ostream* out) {
    *out << c.path;
}

const path_case PATHS[] = {
    {"INPUT_VECTORS", true},
    {"INPUT_VECTORS/", true},
    {"INPUT_VECTORS/input_n.dat", true},
    {"INPUT_VECTORS/not_yet.dat", true},
    {"C_OUT", true},
    {"C_OUT/output_end.dat", true},
    {"OTHER/../C_OUT/.", true},
    {"inputs_link/input_n.dat", true},  // a link to INPUT_VECTORS
    {"OTHER", false},
    {"OTHER/v.dat", false},
    {"lone/C_OUT/output_end.dat", false},  // no INPUT_VECTORS beside that C_OUT
    {"nowhere/INPUT_VECTORS/input_n.dat", false},
};

// A directory with a recording whose lock is held, as a recorder holds it during a call.
class HeldRecording : public testing::TestWithParam<path_case> {
protected:
    void SetUp() override {
        for (const char* d : {"INPUT_VECTORS", "C_OUT", "OTHER", "lone/C_OUT"}) {
            fs::create_directories(dir_ / d);
        }
        for (const char* f : {"INPUT_VECTORS/input_n.dat", "C_OUT/output_end.dat", "OTHER/v.dat",
                              "lone/C_OUT/output_end.dat"}) {
            write_file(dir_ / f, reference_transaction(0, {1}));
        }
        fs::create_directory_symlink("INPUT_VECTORS", dir_ / "inputs_link");
        held_ = open((dir_ / "INPUT_VECTORS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(held_, 0);
        ASSERT_EQ(flock(held_, LOCK_EX), 0);
    }
    void TearDown() override {
        if (held_ >= 0) close(held_);
    }

    temp_dir dir_;
    int held_ = -1;
};

TEST_P(HeldRecording, ReaderWaitsOnlyForItsOwnRecording) {
    const std::string path = (dir_ / GetParam().path).string();
    try {
        const recording_read_lock reading({path}, std::chrono::milliseconds(20));
        EXPECT_FALSE(GetParam().locked) << "read while a call was being recorded";
    } catch (const failure& f) {
        EXPECT_TRUE(GetParam().locked) << f.what();
        EXPECT_EQ(f.kind(), failure_kind::system);
        const std::string start = (dir_ / "INPUT_VECTORS").string() + ": a call being recorded there did not finish";
        EXPECT_EQ(std::string(f.what()).rfind(start, 0), 0u) << f.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HeldRecording, testing::ValuesIn(PATHS), [](const auto& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.path;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
});

// Readers share the lock with each other and keep a recorder out until the last one is done.
TEST(RecordingReadLock, SharedByReadersHeldAgainstARecorder) {
    temp_dir dir;
    fs::create_directories(dir / "INPUT_VECTORS");
    const int recorder = open((dir / "INPUT_VECTORS").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(recorder, 0);
    {
        const recording_read_lock first({(dir / "INPUT_VECTORS").string()});
        {
            const recording_read_lock second({(dir / "C_OUT").string(), (dir / "INPUT_VECTORS").string()},
                                             std::chrono::milliseconds(20));
            EXPECT_NE(flock(recorder, LOCK_EX | LOCK_NB), 0);
        }
        EXPECT_NE(flock(recorder, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(flock(recorder, LOCK_EX | LOCK_NB), 0);
    close(recorder);
}

// A recorder beside a waiting reader, driven by the reader's own clock: each time the reader
// reads the time, a quarter of its wait goes by, and every calls_every readings the recorder ends
// its call and starts the next before the reader can try the lock (0: its call never ends). After
// `readings` readings (several of the reader's waits) it ends its last call.
struct recorder_case {
    const char* name;
    unsigned calls_every;
    bool reader_gets_in;  // else it gives up, once
};

void PrintTo(const recorder_case& c, std::ostream* out) {
    *out << c.name;
}

const recorder_case RECORDERS[] = {
    {"StartingAndEndingCalls", 3, true},
    {"StartingAndEndingCallsAtEveryReading", 1, true},
    {"HungInOneCall", 0, false},
};

class RecorderBesideAReader : public testing::TestWithParam<recorder_case> {};

TEST_P(RecorderBesideAReader, ReaderWaitsForAsLongAsCallsStartAndEnd) {
    constexpr std::chrono::milliseconds WAIT{1000};
    constexpr unsigned READINGS = 40;  // ten of the reader's waits
    temp_dir dir;
    fs::create_directories(dir / "INPUT_VECTORS");
    fs::create_directories(dir / "C_OUT");
    const std::vector<port> ports = {{"input_n.dat", file_side::input, 1, "n"},
                                     {"output_end.dat", file_side::output, 1, "end"}};
    recording_directories directories(dir.path().string(), "test", ports);
    std::optional<call_guard> call;
    std::int32_t calls = 0;
    unsigned cycles = 0;
    const auto end_call = [&] {
        const std::int32_t value = calls;
        call->append(ports[0], std::span(&value, 1));
        call->append(ports[1], std::span(&value, 1));
        call->commit();
        call.reset();
        ++calls;
    };
    const auto modified = [&] {
        struct stat info {};
        EXPECT_EQ(stat((dir / "INPUT_VECTORS").c_str(), &info), 0);
        return info.st_mtim;
    };
    call.emplace(directories, calls);

    const auto start = std::chrono::steady_clock::time_point{};
    unsigned readings = 0;
    const wait_clock clock = [&] {
        const unsigned r = readings++;
        if (r >= READINGS && call) {
            end_call();  // the recorder stops; the reader's next try gets the lock
        } else if (GetParam().calls_every != 0 && r > 0 && r % GetParam().calls_every == 0) {
            // Calls end and start until the directory's time shows it (its clock is coarse).
            const timespec before = modified();
            for (timespec now = before; now.tv_sec == before.tv_sec && now.tv_nsec == before.tv_nsec;) {
                end_call();
                call.emplace(directories, calls);
                now = modified();
                if (++cycles > 1000000) {
                    ADD_FAILURE() << "the directory's modification time does not change";
                    break;
                }
            }
        }
        return start + r * (WAIT / 4);
    };

    std::optional<std::string> gave_up;
    try {
        const recording_read_lock reading({(dir / "INPUT_VECTORS").string()}, WAIT, clock);
    } catch (const failure& f) {
        gave_up = f.what();
    }
    if (GetParam().reader_gets_in) {
        EXPECT_FALSE(gave_up) << *gave_up << " after " << readings << " readings";
        EXPECT_GT(readings, READINGS);
        EXPECT_FALSE(call);
    } else {
        ASSERT_TRUE(gave_up);
        EXPECT_EQ(*gave_up,
                  (dir / "INPUT_VECTORS").string() +
                      ": a call being recorded there did not finish within 1 second; try again once it has");
        EXPECT_EQ(readings, 5u);  // the first, then four quarters of the wait
        EXPECT_EQ(calls, 0);
        call.reset();
    }
    // Every call that ended is in both files, whole, in order.
    std::string expected;
    for (std::int32_t c = 0; c < calls; ++c) {
        expected += reference_transaction(c, {c});
    }
    EXPECT_EQ(
        fs::exists(dir / "INPUT_VECTORS/input_n.dat") ? read_file(dir / "INPUT_VECTORS/input_n.dat") : "",
        expected);
    EXPECT_EQ(fs::exists(dir / "C_OUT/output_end.dat") ? read_file(dir / "C_OUT/output_end.dat") : "",
              expected);
}

INSTANTIATE_TEST_SUITE_P(Recorders, RecorderBesideAReader, testing::ValuesIn(RECORDERS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
