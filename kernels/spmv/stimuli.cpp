#include "kernels/spmv/stimuli.h"

#include <algorithm>
#include <array>
#include <climits>
#include <numeric>
#include <vector>

#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/test_case.h"

using spmv_kernel::N;
using spmv_kernel::NNZ;

namespace {

constexpr auto CLASSES = std::to_array<stimulus_class>({
#define STIMULUS_CLASS(name, exercises) {#name, exercises},
#include "kernels/spmv/classes.def"
#undef STIMULUS_CLASS
});
// The classes that "table" cycles through: those before it.
constexpr std::size_t TABLE_CLASSES = 9;
static_assert(CLASSES[TABLE_CLASSES].name == "table");

// Values whose products and sums leave the 32-bit range: 65536 * 65536 is 2^32, which wraps to 0.
constexpr std::array<std::int32_t, 10> EXTREMES = {INT_MIN, INT_MIN + 1, -65536, -2,          -1,
                                                   1,       2,           65536,  INT_MAX - 1, INT_MAX};

// The shared generator, with the values that spmv's classes draw most.
struct lcg : stimulus_random {
    using stimulus_random::stimulus_random;
    std::int32_t small() { return below(2001) - 1000; }
    std::int32_t extreme() {
        return EXTREMES[static_cast<std::size_t>(below(static_cast<std::int32_t>(EXTREMES.size())))];
    }
};

struct entry {
    std::int32_t column;
    std::int32_t value;
};

// A matrix by rows, written into a call's val, cols and row_delimiters; the entries past its
// last row keep what the call held.
using matrix = std::vector<std::vector<entry>>;

void write(const matrix& rows, kernel_values& call) {
    const auto val = call["val"], cols = call["cols"], row_delimiters = call["row_delimiters"];
    std::size_t j = 0;
    for (std::size_t r = 0; r < static_cast<std::size_t>(N); ++r) {
        row_delimiters[r] = static_cast<std::int32_t>(j);
        for (const entry& e : rows[r]) {
            val[j] = e.value;
            cols[j++] = e.column;
        }
    }
    row_delimiters[static_cast<std::size_t>(N)] = static_cast<std::int32_t>(j);
}

// Every column once, in random order.
std::vector<std::int32_t> shuffled_columns(lcg& random) {
    std::vector<std::int32_t> columns(static_cast<std::size_t>(N));
    std::iota(columns.begin(), columns.end(), 0);
    for (std::size_t k = columns.size() - 1; k > 0; --k) {
        std::swap(columns[k],
                  columns[static_cast<std::size_t>(random.below(static_cast<std::int32_t>(k) + 1))]);
    }
    return columns;
}

// `count` entries in rows chosen at random from first to last, random columns and small values.
void scatter(lcg& random, matrix& rows, std::int32_t count, std::int32_t first, std::int32_t last) {
    for (std::int32_t k = 0; k < count; ++k) {
        rows[static_cast<std::size_t>(first + random.below(last - first + 1))].push_back(
            {random.below(N), random.small()});
    }
}

// One random row holding all NNZ entries, columns in turn from a random one on.
matrix one_row_all(lcg& random) {
    matrix rows(static_cast<std::size_t>(N));
    auto& row = rows[static_cast<std::size_t>(random.below(N))];
    const std::int32_t start = random.below(N);
    for (std::int32_t j = 0; j < NNZ; ++j) row.push_back({(start + j) % N, random.small()});
    return rows;
}

// Call `step` of the suite's plan, over random data that call already holds. Each step reaches
// the goals named beside it whatever the random data; together they reach all.
void fill_suite_step(std::int32_t step, lcg& random, kernel_values& call) {
    if (step == 0) {
        // Rows 0 and N - 1, one entry each whose product wraps to -2: row_of_one, product_wraps,
        // last_row_nonempty, out_first_changed, out_last_changed. Rows 1 and 2 empty:
        // consecutive_empty_rows. Rows 3 and 4 name one column twice with products of INT_MAX,
        // then INT_MIN: column_repeated_in_row, sum_wraps_up, sum_wraps_down. Row 5 every column:
        // row_full, columns_named. The rest of NNZ at random in rows 6 to N - 2:
        // last_row_ends_at_nnz.
        const auto vec = call["vec"];
        const std::vector<std::int32_t> columns = shuffled_columns(random);
        const std::int32_t a = columns[0], b = columns[1], c = columns[2];
        vec[static_cast<std::size_t>(a)] = 2;
        vec[static_cast<std::size_t>(b)] = 1;
        vec[static_cast<std::size_t>(c)] = 1;
        matrix rows(static_cast<std::size_t>(N));
        rows[0] = {{a, INT_MAX}};
        rows[static_cast<std::size_t>(N) - 1] = {{a, INT_MAX}};
        rows[3] = {{b, INT_MAX}, {b, INT_MAX}};
        rows[4] = {{c, INT_MIN}, {c, INT_MIN}};
        for (const std::int32_t column : shuffled_columns(random))
            rows[5].push_back({column, random.small()});
        scatter(random, rows, NNZ - 6 - N, 6, N - 2);
        write(rows, call);
    } else if (step == 1) {
        // row_all_nnz, and row_empty_after_nonempty for rows 0, 3, 4, 5 and N - 1 but the one
        // that holds them.
        write(one_row_all(random), call);
    } else {
        // no_entries, entries_past_end_nonzero, first_row_empty, last_row_empty.
        write(matrix(static_cast<std::size_t>(N)), call);
        call["val"][0] = 1 + random.below(1000);
    }
}

}  // namespace

std::span<const stimulus_class> spmv_stimulus_classes() {
    return CLASSES;
}

bool fill_spmv_stimulus(std::string_view name, std::int32_t call, kernel_values& values, std::uint32_t seed) {
    if (name == "table") {
        return fill_spmv_stimulus(CLASSES[static_cast<std::size_t>(call) % TABLE_CLASSES].name, call, values,
                                  seed);
    }
    if (name == "default") {
        fill_spmv_test_case(values);  // every value of its own: no random fill first
        return true;
    }
    if (std::find_if(CLASSES.begin(), CLASSES.end(),
                     [&](const stimulus_class& c) { return c.name == name; }) == CLASSES.end()) {
        return false;
    }
    lcg random(call, seed);
    for (std::int32_t& v : values["val"]) v = random.small();
    for (std::int32_t& c : values["cols"]) c = random.any();
    for (std::int32_t& v : values["vec"]) v = random.small();
    matrix rows(static_cast<std::size_t>(N));
    if (name == "diagonal") {
        for (std::int32_t r = 0; r < N; ++r) rows[static_cast<std::size_t>(r)] = {{r, random.small()}};
    } else if (name == "band") {
        for (std::int32_t r = 0; r < N; ++r) {
            for (std::int32_t c = std::max(r - 1, 0); c <= std::min(r + 1, N - 1); ++c) {
                rows[static_cast<std::size_t>(r)].push_back({c, random.small()});
            }
        }
    } else if (name == "one_row_full") {
        auto& row = rows[static_cast<std::size_t>(random.below(N))];
        for (const std::int32_t column : shuffled_columns(random)) row.push_back({column, random.small()});
    } else if (name == "one_row_all") {
        rows = one_row_all(random);
    } else if (name == "repeated_columns") {
        for (auto& row : rows) {
            const std::int32_t a = random.below(N), b = (a + 1 + random.below(N - 1)) % N;
            row = {{a, random.small()}, {b, random.small()}, {a, random.small()}};
        }
    } else if (name == "wrap") {
        for (std::int32_t& v : values["vec"]) v = random.extreme();
        for (auto& row : rows) {
            for (int k = 0; k < 3; ++k) row.push_back({random.below(N), random.extreme()});
        }
    } else if (name == "random") {
        for (std::int32_t& v : values["vec"]) v = random.any();
        scatter(random, rows, random.below(NNZ + 1), 0, N - 1);
        for (auto& row : rows) {
            for (entry& e : row) e.value = random.any();
        }
    } else if (name == "suite") {
        fill_suite_step(call % SPMV_SUITE_CALLS, random, values);
        return true;
    }
    write(rows, values);
    return true;
}
