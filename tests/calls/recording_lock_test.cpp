// Which recording a path belongs to, seen through the lock that a reader takes: with the lock of
// a recording held as a recorder holds it, a reader of any spelling of a path of that recording
// waits (and here gives up quickly), a reader of anything else does not.

#include "calls/recording_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
