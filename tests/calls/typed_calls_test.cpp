// A call of a kernel whose ports hold values of several element types (typed.def; scalar outputs,
// a double result and a scratch array in written_scalars.def), recorded, read back and written
// again: each value by the vector files' one writer rule for its type, the bytes checked against
// files written out in full here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "calls/recorded_calls.h"
#include "recording/failure.h"
#include "recording/port_recording.h"
#include "tests/support/test_support.h"

namespace typed_kernel {
#define KERNEL_DEF "tests/recording/declarations/typed.def"
#include "recording/kernel_table.h"
}  // namespace typed_kernel

namespace written_scalars_kernel {
#define KERNEL_DEF "tests/recording/declarations/written_scalars.def"
#include "recording/kernel_table.h"
}  // namespace written_scalars_kernel

namespace fs = std::filesystem;

namespace {

constexpr float FLOAT_EDGES[16] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::lowest(),
                                   std::bit_cast<float>(0x7fc00001U),  // a quiet NaN with a payload
                                   std::bit_cast<float>(0xffc00000U),  // a negative NaN
                                   0.1f,
                                   12.5f,
                                   std::numeric_limits<float>::min(),
                                   -2.0f,
                                   3.0f};

// The counts come out as counts ^ samples, the sums as FLOAT_EDGES, the totals as the weights,
// the status as n: what the recording writes is then known value by value.
void compute_typed(kernel_values& call) {
    const auto samples = call.typed<std::uint8_t>("samples");
    const auto counts = call.typed<std::int32_t>("counts");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        counts[i] ^= samples[i];
    }
    std::copy(std::begin(FLOAT_EDGES), std::end(FLOAT_EDGES), call.typed<float>("sums").begin());
    const auto weights = call.typed<double>("weights");
    std::copy(weights.begin(), weights.end(), call.typed<double>("totals").begin());
    call.result() = call["n"][0];
}

std::optional<std::string> no_limits(const kernel_values&) {
    return std::nullopt;
}

const kernel_declaration TYPED{"typed", typed_kernel::PORTS, typed_kernel::RESULT, no_limits, compute_typed};

// A call at the edges of every port's type.
kernel_values edge_call() {
    kernel_values call(TYPED);
    const std::uint8_t samples[] = {0, 1, 127, 128, 254, 255, 7, 0x80};
    std::copy(std::begin(samples), std::end(samples), call.typed<std::uint8_t>("samples").begin());
    const std::int32_t counts[] = {INT32_MIN, -1, 0, INT32_MAX, 1, -2, 65536, -65536, 42};
    std::copy(std::begin(counts), std::end(counts), call["counts"].begin());
    const double weights[] = {-0.0,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::bit_cast<double>(0x7ff0000000000001ULL),  // a signalling NaN
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(),
                              12.5,
                              0.1};
    std::copy(std::begin(weights), std::end(weights), call.typed<double>("weights").begin());
    call.typed<std::int64_t>("scale")[0] = INT64_MIN;
    call["n"][0] = -1;
    return call;
}

std::string transaction(const std::string& values) {
    return "[[transaction]] 0\n" + values + "[[/transaction]]\n";
}

// Each file of edge_call() recorded, as the writer rule makes it.
const std::pair<const char*, std::string> EDGE_FILES[] = {
    {"INPUT_VECTORS/input_samples.dat",
     transaction("0x00000000\n0x00000001\n0x0000007f\n0x00000080\n0x000000fe\n0x000000ff\n0x00000007\n"
                 "0x00000080\n")},
    {"INPUT_VECTORS/input_counts.dat",
     transaction("0xffffffff80000000\n0xffffffffffffffff\n0x00000000\n0x7fffffff\n0x00000001\n"
                 "0xfffffffffffffffe\n0x00010000\n0xffffffffffff0000\n0x0000002a\n")},
    {"INPUT_VECTORS/input_weights.dat",
     transaction("0x8000000000000000\n0x7ff0000000000000\n0xfff0000000000000\n0x7ff0000000000001\n"
                 "0x00000001\n0x7fefffffffffffff\n0x4029000000000000\n0x3fb999999999999a\n")},
    {"INPUT_VECTORS/input_scale.dat", transaction("0x8000000000000000\n")},
    {"INPUT_VECTORS/input_n.dat", transaction("0xffffffffffffffff\n")},
    {"C_OUT/output_counts.dat",
     transaction("0xffffffff80000000\n0xfffffffffffffffe\n0x0000007f\n0x7fffff7f\n0x000000ff\n"
                 "0xffffffffffffff01\n0x00010007\n0xffffffffffff0080\n0x0000002a\n")},
    {"C_OUT/output_sums.dat",
     transaction("0x00000000\n0x80000000\n0x3f800000\n0xbf800000\n0x7f800000\n0xff800000\n0x00000001\n"
                 "0x7f7fffff\n0xff7fffff\n0x7fc00001\n0xffc00000\n0x3dcccccd\n0x41480000\n0x00800000\n"
                 "0xc0000000\n0x40400000\n")},
    {"C_OUT/output_totals.dat",
     transaction("0x8000000000000000\n0x7ff0000000000000\n0xfff0000000000000\n0x7ff0000000000001\n"
                 "0x00000001\n0x7fefffffffffffff\n0x4029000000000000\n0x3fb999999999999a\n")},
    {"C_OUT/output_status.dat", transaction("0xffffffffffffffff\n")},
};

class TypedCall : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(make_run_layout(dir_.path()));
        tarnic_transaction_id = -1;
    }
    void TearDown() override { fs::current_path(previous_); }

    temp_dir dir_;
    fs::path previous_;
};

TEST_F(TypedCall, RecordedByEachPortsTypeReadBackAndWrittenAgainByteForByte) {
    kernel_values call = edge_call();
    const kernel_values inputs = call;
    record_call(call);
    for (const auto& [file, bytes] : EDGE_FILES) {
        EXPECT_EQ(read_file(dir_ / file), bytes) << file;
    }

    // Read back, every input holds the value recorded, NaN payloads and -0 included.
    recorded_inputs reader(TYPED, (dir_ / "INPUT_VECTORS").string());
    kernel_call read(TYPED);
    ASSERT_TRUE(reader.next(read)) << (reader.problem() ? reader.problem()->what() : "no call");
    EXPECT_EQ(read.number, 0);
    for (std::size_t k = 0; k < TYPED.ports.size(); ++k) {
        if (!TYPED.ports[k].read()) continue;
        const port_view a = read.values.view(k), b = inputs.view(k);
        ASSERT_EQ(a.type, TYPED.ports[k].type);
        for (std::size_t i = 0; i < a.size; ++i) {
            EXPECT_EQ(a.word(i), b.word(i)) << TYPED.ports[k].name << "[" << i << "]";
        }
    }
    EXPECT_FALSE(reader.next(read));
    EXPECT_FALSE(reader.problem());

    // The outputs computed again from what was read, written as the harness and replay write them.
    TYPED.compute(read.values);
    EXPECT_TRUE(read.values == call);
    call_outputs outputs(TYPED, (dir_ / "again").string());
    outputs.start();
    outputs.append(0, read.values);
    outputs.commit();
    for (const auto& [file, bytes] : EDGE_FILES) {
        if (std::string(file).rfind("C_OUT/", 0) == 0) {
            EXPECT_EQ(read_file(dir_ / "again" / fs::path(file).filename()), bytes) << file;
        }
    }
}

// work[i] = steps[0] + ... + steps[i] (its scratch), spread = the largest minus the smallest as
// uint16, ratio = work[3] / 4 as float, mean = their sum / 4 as double.
void compute_written_scalars(kernel_values& call) {
    const auto steps = call.typed<std::int16_t>("steps");
    const auto work = call.typed<std::int64_t>("work");
    std::int64_t running = 0, sum = 0;
    for (std::size_t i = 0; i < work.size(); ++i) sum += work[i] = running += steps[i];
    const auto [low, high] = std::minmax_element(work.begin(), work.end());
    call.typed<std::uint16_t>("spread")[0] = static_cast<std::uint16_t>(*high - *low);
    call.typed<float>("ratio")[0] = static_cast<float>(work[3]) / 4;
    call.typed_result<double>() = static_cast<double>(sum) / 4;
}

const kernel_declaration WRITTEN_SCALARS{"written_scalars", written_scalars_kernel::PORTS,
                                         written_scalars_kernel::RESULT, no_limits, compute_written_scalars};

// Scalar outputs and a double result are recorded in their types beside the inputs, one value a
// transaction; the scratch array has no file. Read back, computed again and written as the harness
// and replay write them, the same bytes.
TEST_F(TypedCall, ScalarOutputsAndResultRecordedInTheirTypesScratchNot) {
    kernel_values call(WRITTEN_SCALARS);
    const std::int16_t steps[] = {INT16_MIN, -1, 0, INT16_MAX};
    std::copy(std::begin(steps), std::end(steps), call.typed<std::int16_t>("steps").begin());
    call.typed<std::int8_t>("bias")[0] = -5;
    record_call(call);
    // work: -32768 -32769 -32769 -2; spread 32767; ratio -0.5; mean -98308 / 4 = -24577.
    const std::pair<const char*, std::string> files[] = {
        {"INPUT_VECTORS/input_steps.dat",
         transaction("0xffffffffffff8000\n0xffffffffffffffff\n0x00000000\n0x00007fff\n")},
        {"INPUT_VECTORS/input_bias.dat", transaction("0xfffffffffffffffb\n")},
        {"C_OUT/output_spread.dat", transaction("0x00007fff\n")},
        {"C_OUT/output_ratio.dat", transaction("0xbf000000\n")},
        {"C_OUT/output_mean.dat", transaction("0xc0d8004000000000\n")},
    };
    for (const auto& [file, bytes] : files) {
        EXPECT_EQ(read_file(dir_ / file), bytes) << file;
    }
    for (const char* none :
         {"INPUT_VECTORS/input_work.dat", "C_OUT/output_work.dat", "INPUT_VECTORS/input_spread.dat"}) {
        EXPECT_FALSE(fs::exists(dir_ / none)) << none;
    }

    recorded_inputs reader(WRITTEN_SCALARS, (dir_ / "INPUT_VECTORS").string());
    kernel_call read(WRITTEN_SCALARS);
    ASSERT_TRUE(reader.next(read)) << (reader.problem() ? reader.problem()->what() : "no call");
    WRITTEN_SCALARS.compute(read.values);
    EXPECT_EQ(read.values.typed_result<double>(), -24577.0);
    call_outputs outputs(WRITTEN_SCALARS, (dir_ / "again").string());
    outputs.start();
    outputs.append(0, read.values);
    outputs.commit();
    for (const auto& [file, bytes] : files) {
        if (std::string(file).starts_with("C_OUT/")) {
            EXPECT_EQ(read_file(dir_ / "again" / fs::path(file).filename()), bytes) << file;
        }
    }
    EXPECT_FALSE(fs::exists(dir_ / "again/output_work.dat"));
}

// A value line that the writer cannot produce for the port's type stops the reading there.
TEST_F(TypedCall, InputNotOfItsPortsTypeIsMalformed) {
    kernel_values call = edge_call();
    record_call(call);
    const fs::path samples = dir_ / "INPUT_VECTORS/input_samples.dat";
    std::string bytes = read_file(samples);
    bytes.replace(bytes.find("0x000000fe"), 10, "0x00000100");  // 256: no uint8
    write_file(samples, bytes);
    recorded_inputs reader(TYPED, (dir_ / "INPUT_VECTORS").string());
    kernel_call read(TYPED);
    EXPECT_FALSE(reader.next(read));
    ASSERT_TRUE(reader.problem());
    EXPECT_EQ(reader.problem()->kind(), failure_kind::malformed);
    EXPECT_NE(std::string(reader.problem()->what()).find("input_samples.dat:6:"), std::string::npos)
        << reader.problem()->what();
}

// Values of one type are never reached as another's; equality is by bit pattern.
TEST(TypedValues, ReachedOnlyAsTheirTypeAndEqualByBits) {
    kernel_values call(TYPED);
    try {
        (void)call["weights"];
        FAIL() << "a double port read as int32";
    } catch (const failure& f) {
        EXPECT_EQ(f.kind(), failure_kind::system);
        EXPECT_STREQ(f.what(), "the port weights of typed holds double values, read as int32");
    }
    EXPECT_THROW((void)call.typed<float>("weights"), failure);
    // A result is reached in its type alone, as a port is.
    kernel_values scalars(WRITTEN_SCALARS);
    try {
        (void)scalars.result();
        FAIL() << "a double result read as int32";
    } catch (const failure& f) {
        EXPECT_STREQ(f.what(), "the result mean of written_scalars holds double values, read as int32");
    }
    scalars.set_result_word(0x8000000000000000ULL);
    EXPECT_TRUE(std::signbit(scalars.typed_result<double>()));
    EXPECT_FALSE(scalars == kernel_values(WRITTEN_SCALARS));  // -0 is not +0, in the result too

    call.set_word(TYPED.index_of("weights"), 0, 0x7ff8000000000000ULL);
    kernel_values same = call;
    EXPECT_TRUE(same == call);  // a NaN equals itself by its bits
    same.set_word(TYPED.index_of("weights"), 1, 0x8000000000000000ULL);
    EXPECT_FALSE(same == call);  // -0 is not +0
    EXPECT_EQ(same.typed<double>("weights")[1], 0.0);
    EXPECT_TRUE(std::signbit(same.typed<double>("weights")[1]));
    call.set_word(TYPED.index_of("scale"), 0, 0xffffffffffffff85ULL);
    EXPECT_EQ(call.typed<std::int64_t>("scale")[0], -123);
    EXPECT_EQ(call.view(TYPED.index_of("scale")).word(0), 0xffffffffffffff85ULL);
}

}  // namespace
