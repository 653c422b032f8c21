#pragma once
// The harness's view of a recorded histogram call, read through the kernel-neutral calls layer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "calls/recorded_calls.h"
#include "kernels/histogram/ports.h"

// The inputs of one recorded histogram call.
struct histogram_call {
    std::int32_t number = 0;
    std::array<std::int32_t, SAMPLE_COUNT> feature{};
    std::array<std::int32_t, SAMPLE_COUNT> weight{};
    std::array<std::int32_t, SAMPLE_COUNT> hist{};
    std::int32_t n = 0;

    // The values of an input port (ports::feature, weight, input_hist or n).
    std::span<const std::int32_t> values_of(const port& p) const;
};

// The call as the calls layer holds it.
kernel_call to_kernel_call(const histogram_call& call);

// As limits_problem() of calls/recorded_calls.h.
std::optional<failure> limits_problem(const histogram_call& call, const std::string& directory);

// recorded_inputs of histogram's files.
class histogram_inputs {
public:
    explicit histogram_inputs(std::string directory);
    // The next call into out; false at the end of the files or on a problem.
    bool next(histogram_call& out);
    const std::optional<failure>& problem() const { return inputs_.problem(); }
    const std::string& directory() const { return inputs_.directory(); }

private:
    recorded_inputs inputs_;
    kernel_call scratch_;
};

// call_outputs of histogram's files.
class histogram_outputs {
public:
    explicit histogram_outputs(const std::string& directory);
    void start() { outputs_.start(); }
    // Appends hist and end under number.
    void append(std::int32_t number, std::span<const std::int32_t> hist, std::int32_t end);
    void commit() { outputs_.commit(); }

private:
    call_outputs outputs_;
    kernel_values values_;
};
