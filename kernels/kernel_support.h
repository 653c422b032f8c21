#pragma once
// What the tools know of each kernel beyond its declaration: its stimulus classes, its coverage
// points and its test bench's default test case. Each kernel's folder provides one
// kernel_support; the registry lists them all.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/kernel_declaration.h"

// A class of stimulus: its name and, in one line, what it exercises.
struct stimulus_class {
    std::string_view name;
    std::string_view exercises;
};

// One coverage point: its name, how often the recording hit it and how often it must.
struct coverage_point {
    std::string name;
    std::uint64_t hits = 0;
    std::uint64_t goal = 1;

    // Whether the recording met the goal.
    bool covered() const { return hits >= goal; }
};

// Counts a kernel's coverage points over calls given in recording order.
class kernel_coverage {
public:
    virtual ~kernel_coverage() = default;

    // Counts one call (its input values, within the kernel's limits), after the calls added before.
    virtual void add(const kernel_values& call) = 0;

    // Every point with its hits, in the order of the kernel's table.
    virtual std::vector<coverage_point> points() const = 0;
};

// The seed of the pseudo-random stimulus data when none is given, so that a run is reproducible.
inline constexpr std::uint32_t DEFAULT_STIMULUS_SEED = 0;

// The pseudo-random data of stimulus classes: a small deterministic generator, so that every run
// records the same vectors, started from the call's number and the seed.
struct stimulus_random {
    // The generator of call number `call` under seed.
    stimulus_random(std::int32_t call, std::uint32_t seed)
        : state(static_cast<std::uint32_t>(call) * 2654435761u + 17u + seed * 0x9e3779b9u) {}

    std::uint32_t state;
    // The next 32 bits.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // A value from 0 to bound - 1 (bound above 0).
    std::int32_t below(std::int32_t bound) {
        return static_cast<std::int32_t>((next() >> 8) % static_cast<std::uint32_t>(bound));
    }
    // Any 32-bit value.
    std::int32_t any() { return static_cast<std::int32_t>(next()); }
};

// One kernel as the tools use it.
struct kernel_support {
    const kernel_declaration& declaration;
    // The stimulus classes, in table order; "table" and "suite" among them.
    std::span<const stimulus_class> classes;
    // Calls of the class "suite" that reach every coverage goal, whatever the seed.
    std::int32_t suite_calls;
    // Fills the read ports of call with call number `call` (0, 1, ...) of the named class, within
    // the limits; calls and seeds differ in their pseudo-random data. False for an unknown name.
    bool (*fill_stimulus)(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed);
    // A counter of the kernel's coverage points, none hit yet: its own, then those of its
    // declaration (with_declared_points(), kernels/declared_coverage.h).
    std::unique_ptr<kernel_coverage> (*coverage)();
    // Fills the read ports of call with the test bench's default test case.
    void (*default_test_case)(kernel_values& call);
};

// Every kernel, histogram first.
std::span<const kernel_support* const> all_kernels();

// The kernel of that name, or nullptr.
const kernel_support* find_kernel(std::string_view name);
