#include "recording/port_recording.h"

#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <map>
#include <vector>

#include "kernels/histogram/histogram.h"
#include "recording/failure.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using row = std::array<std::int32_t, SAMPLE_COUNT>;

std::vector<std::int32_t> as_vector(const row& r) {
    return {r.begin(), r.end()};
}

// Runs each test inside <temp>/work, so that ../INPUT_VECTORS and ../C_OUT are its own.
class Recording : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The recorder's paths begin with ../ and so depend on the working directory: this must
        // come before the first histogram call.
        fs::current_path(make_run_layout(dir_.path()));
        // The counter is advanced before it is used, so -1 gives the first call number 0. It is a
        // global that outlives a test; without this line a test would go on from the number that
        // the one before it reached.
        tarnic_transaction_id = -1;
    }
    // Runs before dir_ is destroyed, so the process has left the temporary folder by then.
    void TearDown() override { fs::current_path(previous_); }

    // The prefix picks the directory: input_n.dat is read from INPUT_VECTORS, output_end.dat from
    // C_OUT.
    std::string file(const char* name) const {
        const std::string n = name;
        return read_file(dir_ / ((n.rfind("input_", 0) == 0 ? "INPUT_VECTORS/" : "C_OUT/") + n));
    }

    // Under /tmp as root, for a test that runs as nobody to reach it whatever TMPDIR is.
    temp_dir dir_{geteuid() == 0 ? fs::path("/tmp") : fs::temp_directory_path()};
    fs::path previous_;
};

TEST_F(Recording, TwoCallsAreNumberedInOrderAndChainThroughHist) {
    row feature{}, weight{}, hist{};
    for (int j = 0; j < SAMPLE_COUNT; ++j) {
        // 7 and 1000 share no factor, so the features are all different and each lies from 0 to
        // 999.
        feature[static_cast<std::size_t>(j)] = (7 * j) % SAMPLE_COUNT;
        // Weights from -500 to 499 put both line forms into the file: 16 digits for negative
        // values, 8 for the others.
        weight[static_cast<std::size_t>(j)] = j - 500;
        hist[static_cast<std::size_t>(j)] = j;
    }
    // histogram changes hist in place, so the expected input has to be copied before the call.
    const row hist0 = hist;
    // The result is the feature of the last counted sample: for n = 600 that is sample 599, and 7
    // * 599 = 4193 leaves 193. For n = 1 it is sample 0, whose feature is 0.
    EXPECT_EQ(histogram(feature, weight, hist, 600), (7 * 599) % SAMPLE_COUNT);
    const row hist1 = hist;
    EXPECT_EQ(histogram(feature, weight, hist, 1), 0);
    const row hist2 = hist;

    // Both calls record all 1000 features, although the second counts a single sample.
    EXPECT_EQ(file("input_feature.dat"),
              reference_transaction(0, as_vector(feature)) + reference_transaction(1, as_vector(feature)));
    EXPECT_EQ(file("input_weight.dat"),
              reference_transaction(0, as_vector(weight)) + reference_transaction(1, as_vector(weight)));
    // The second call's input hist is the first call's output hist.
    EXPECT_EQ(file("input_hist.dat"),
              reference_transaction(0, as_vector(hist0)) + reference_transaction(1, as_vector(hist1)));
    EXPECT_EQ(file("input_n.dat"), reference_transaction(0, {600}) + reference_transaction(1, {1}));
    EXPECT_EQ(file("output_hist.dat"),
              reference_transaction(0, as_vector(hist1)) + reference_transaction(1, as_vector(hist2)));
    EXPECT_EQ(file("output_end.dat"),
              reference_transaction(0, {(7 * 599) % SAMPLE_COUNT}) + reference_transaction(1, {0}));
}

class EmptyCounts : public Recording, public testing::WithParamInterface<std::int32_t> {};

TEST_P(EmptyCounts, RecordWholeArraysUnchangedHistAndEndMinusOne) {
    const std::int32_t n = GetParam();
    row feature{}, weight{}, hist{};
    feature.fill(3);
    weight.fill(-2);
    for (int j = 0; j < SAMPLE_COUNT; ++j) {
        // Not constant, so that an output hist that was cleared or shifted would differ from the
        // input.
        hist[static_cast<std::size_t>(j)] = j % 17;
    }
    // With no counted sample there is no last feature to return, and -1 stands for that.
    EXPECT_EQ(histogram(feature, weight, hist, n), -1);
    EXPECT_EQ(file("input_feature.dat"), reference_transaction(0, as_vector(feature)));
    EXPECT_EQ(file("input_weight.dat"), reference_transaction(0, as_vector(weight)));
    EXPECT_EQ(file("input_n.dat"), reference_transaction(0, {n}));
    EXPECT_EQ(file("output_hist.dat"), file("input_hist.dat"));
    // Spelled out instead of built by the reference: -1 is sign-extended to 64 bits, hence sixteen
    // f.
    EXPECT_EQ(file("output_end.dat"), "[[transaction]] 0\n0xffffffffffffffff\n[[/transaction]]\n");
}

INSTANTIATE_TEST_SUITE_P(Recording, EmptyCounts, testing::Values(0, -1, INT_MIN), printed_name());

TEST_F(Recording, CounterWrapsFromLargestToSmallest) {
    // The first call advances the counter to INT_MAX and records under it; the second must go on
    // to INT_MIN.
    tarnic_transaction_id = INT_MAX - 1;
    row feature{}, weight{}, hist{};
    histogram(feature, weight, hist, 1);
    histogram(feature, weight, hist, 1);
    EXPECT_EQ(tarnic_transaction_id, INT_MIN);
    EXPECT_EQ(file("input_n.dat"), reference_transaction(INT_MAX, {1}) + reference_transaction(INT_MIN, {1}));
    EXPECT_EQ(file("output_end.dat"),
              reference_transaction(INT_MAX, {0}) + reference_transaction(INT_MIN, {0}));
}

TEST_F(Recording, LimitViolationStopsBeforeAnythingIsRecorded) {
    row feature{}, weight{}, hist{};
    // Bins run from 0 to 999, so 1000 is the smallest feature above them. With n = 5 below, sample
    // 4 is the last one counted.
    feature[4] = SAMPLE_COUNT;
    try {
        histogram(feature, weight, hist, 5);
        ADD_FAILURE() << "no failure thrown";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::limits);
        EXPECT_THAT(f.what(), testing::StartsWith("sample 4 has feature value 1000, which names no bin"));
    }
    // Not even empty files may appear: the check has to come before any file is created.
    EXPECT_TRUE(fs::is_empty("../INPUT_VECTORS"));
    EXPECT_TRUE(fs::is_empty("../C_OUT"));
}

// Every entry of the two directories with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        for (const auto& entry : fs::directory_iterator(root / sub)) {
            if (is_counts_record(entry.path().filename().string())) {
                continue;  // inode numbers and times
            }
            const std::string name = std::string(sub) + "/" + entry.path().filename().string();
            entries[name] = entry.is_regular_file() ? read_file(entry.path()) : "(not a regular file)";
        }
    }
    return entries;
}

// A vector file that something else changed after this process's last call: the next call of the
// same process checks it again in full, refuses it and appends nothing.
struct changed_file {
    const char* name;
    // Gets the folder that holds INPUT_VECTORS and C_OUT; the messages show the same files as seen
    // from work, with ../ in front.
    void (*change)(const fs::path& root);
    const char* message;
};

// Each change meets files that hold one whole transaction, number 0, from a single earlier call.
const changed_file CHANGED_FILES[] = {
    {"TornTailAppended",
     [](const fs::path& root) {
         // The old content stays whole; after it comes a header with a value line broken off,
         // without line feed or footer.
         write_file(root / "INPUT_VECTORS/input_hist.dat",
                    read_file(root / "INPUT_VECTORS/input_hist.dat") + "[[transaction]] 7\n0x0000");
     },
     "cannot record: ../INPUT_VECTORS/input_hist.dat does not end with a whole transaction (its last line "
     "is not [[/transaction]]), so nothing was appended; see `vectors check ../INPUT_VECTORS ../C_OUT`"},
    {"CutInsideTheLastTransaction",
     [](const fs::path& root) {
         // The footer line has 17 bytes; without its last 3, only "[[/transaction" is left.
         fs::resize_file(root / "C_OUT/output_end.dat", fs::file_size(root / "C_OUT/output_end.dat") - 3);
     },
     "cannot record: ../C_OUT/output_end.dat does not end with a whole transaction (its last line is not "
     "[[/transaction]]), so nothing was appended; see `vectors check ../INPUT_VECTORS ../C_OUT`"},
    {"ReplacedByAFifo",
     [](const fs::path& root) {
         // Opening a FIFO for writing normally waits for a reader, so a recorder that did so
         // before looking at the file type would hang this test.
         fs::remove(root / "C_OUT/output_hist.dat");
         mkfifo((root / "C_OUT/output_hist.dat").c_str(), 0666);
     },
     "cannot record: ../C_OUT/output_hist.dat is a FIFO, not a vector file"},
    {"ReplacedByALinkToADevice",
     [](const fs::path& root) {
         // Writes to /dev/null succeed and vanish, so no write error would reveal this change.
         fs::remove(root / "INPUT_VECTORS/input_n.dat");
         fs::create_symlink("/dev/null", root / "INPUT_VECTORS/input_n.dat");
     },
     "cannot record: ../INPUT_VECTORS/input_n.dat is a character device, not a vector file"},
    {"MadeReadOnly",
     [](const fs::path& root) { fs::permissions(root / "INPUT_VECTORS/input_feature.dat", fs::perms(0444)); },
     "cannot record: ../INPUT_VECTORS/input_feature.dat is not writable: Permission denied"},
    {"OutputDirectoryMadeAgain",
     [](const fs::path& root) {
         // The new directory is empty: the four inputs still end with transaction 0 while the two
         // outputs hold none.
         fs::remove_all(root / "C_OUT");
         fs::create_directory(root / "C_OUT");
     },
     "cannot record: the vector files do not end with the same call (../INPUT_VECTORS/input_feature.dat, "
     "../INPUT_VECTORS/input_weight.dat, ../INPUT_VECTORS/input_hist.dat and ../INPUT_VECTORS/input_n.dat "
     "end "
     "with transaction 0; ../C_OUT/output_hist.dat and ../C_OUT/output_end.dat hold no transaction), so "
     "nothing was appended; see `vectors check ../INPUT_VECTORS ../C_OUT`"},
    {"OneFileFromAnotherRecording",
     [](const fs::path& root) {
         fs::remove(root / "C_OUT/output_end.dat");
         // Well formed in itself, but it ends with transaction 1 where the other five files end
         // with 0.
         write_file(root / "C_OUT/output_end.dat",
                    reference_transaction(0, {4}) + reference_transaction(1, {9}));
     },
     "cannot record: the vector files do not end with the same call (../INPUT_VECTORS/input_feature.dat, "
     "../INPUT_VECTORS/input_weight.dat, ../INPUT_VECTORS/input_hist.dat, ../INPUT_VECTORS/input_n.dat and "
     "../C_OUT/output_hist.dat end with transaction 0; ../C_OUT/output_end.dat ends with transaction 1), so "
     "nothing was appended; see `vectors check ../INPUT_VECTORS ../C_OUT`"},
    {"OneFileEmptied",
     [](const fs::path& root) { fs::resize_file(root / "INPUT_VECTORS/input_weight.dat", 0); },
     "cannot record: the vector files do not end with the same call (../INPUT_VECTORS/input_feature.dat, "
     "../INPUT_VECTORS/input_hist.dat, ../INPUT_VECTORS/input_n.dat, ../C_OUT/output_hist.dat and "
     "../C_OUT/output_end.dat end with transaction 0; ../INPUT_VECTORS/input_weight.dat holds no "
     "transaction), so nothing was appended; see `vectors check ../INPUT_VECTORS ../C_OUT`"},
};

void PrintTo(const changed_file& c, std::ostream* out) {
    *out << c.name;
}

class ChangedBetweenCalls : public Recording, public testing::WithParamInterface<changed_file> {};

// Where the tests run as root, whom file permissions do not bind: this process runs as nobody
// while the object lives (the saved user id stays root, to come back), in a recording that nobody
// may write.
class as_unprivileged_user {
public:
    explicit as_unprivileged_user(const fs::path& root) {
        // An ordinary user is already bound by file permissions, so nothing is changed and
        // dropped_ stays false.
        if (geteuid() != 0) {
            return;
        }
        // Done while still root: afterwards nobody must be able to enter these folders and create
        // and remove files in them.
        for (const char* sub : {"", "work", "INPUT_VECTORS", "C_OUT"}) {
            fs::permissions(root / sub, fs::perms(0777));
        }
        // The first getgroups only counts the groups; the second fills the list, which the
        // destructor needs to restore them.
        groups_.resize(static_cast<std::size_t>(getgroups(0, nullptr)));
        groups_.resize(static_cast<std::size_t>(getgroups(static_cast<int>(groups_.size()), groups_.data())));
        // The user id goes last, because without root's id the process could no longer change its
        // groups. The 0 in third place keeps the saved ids at root.
        dropped_ = setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, 0) == 0 &&
                   setresuid(NOBODY, NOBODY, 0) == 0;
        EXPECT_TRUE(dropped_) << "cannot run as nobody";
    }
    ~as_unprivileged_user() {
        if (dropped_) {
            // The user id comes back first, as it gives the right to restore the group id and the
            // groups.
            EXPECT_EQ(setresuid(0, 0, 0), 0);
            EXPECT_EQ(setresgid(0, 0, 0), 0);
            EXPECT_EQ(setgroups(groups_.size(), groups_.data()), 0);
        }
    }
    as_unprivileged_user(const as_unprivileged_user&) = delete;
    as_unprivileged_user& operator=(const as_unprivileged_user&) = delete;

private:
    // Serves as the group id too.
    static constexpr uid_t NOBODY = 65534;
    std::vector<gid_t> groups_;
    bool dropped_ = false;
};

TEST_P(ChangedBetweenCalls, IsRefusedAndNothingIsAppended) {
    // Must precede the first call, so that nobody owns the recorded files and the read-only case
    // really denies writing. As a local it is destroyed, and root restored, before TearDown.
    const as_unprivileged_user unprivileged(dir_.path());
    row feature{}, weight{}, hist{};
    histogram(feature, weight, hist, 1);
    GetParam().change(dir_.path());
    // Taken after the change, so the comparison at the end shows only what the refused call did.
    const auto before = snapshot(dir_.path());
    try {
        histogram(feature, weight, hist, 1);
        ADD_FAILURE() << "no failure thrown";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::system);
        EXPECT_STREQ(f.what(), GetParam().message);
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Recording, ChangedBetweenCalls, testing::ValuesIn(CHANGED_FILES),
                         [](const auto& info) { return std::string(info.param.name); });

// The directories removed and made again between two calls: the second call lands in the new
// ones, whole, as the only call there.
TEST_F(Recording, DirectoriesMadeAgainBetweenCallsGetTheNextCall) {
    row feature{}, weight{}, hist{};
    feature.fill(2);
    weight.fill(5);
    histogram(feature, weight, hist, 3);
    // Unlike the case where C_OUT alone is made again, all six files are now gone, so they agree
    // and the call is accepted.
    for (const char* sub : {"INPUT_VECTORS", "C_OUT"}) {
        fs::remove_all(dir_ / sub);
        fs::create_directory(dir_ / sub);
    }
    const row hist1 = hist;
    histogram(feature, weight, hist, 3);
    // The counter belongs to the process and not to the files, so the new files begin with number
    // 1.
    EXPECT_EQ(file("input_feature.dat"), reference_transaction(1, as_vector(feature)));
    EXPECT_EQ(file("input_hist.dat"), reference_transaction(1, as_vector(hist1)));
    EXPECT_EQ(file("input_n.dat"), reference_transaction(1, {3}));
    EXPECT_EQ(file("output_hist.dat"), reference_transaction(1, as_vector(hist)));
    EXPECT_EQ(file("output_end.dat"), reference_transaction(1, {2}));
    // Exactly the six vector files, with nothing else left beside them.
    EXPECT_EQ(snapshot(dir_.path()).size(), 6u);
}

}  // namespace
