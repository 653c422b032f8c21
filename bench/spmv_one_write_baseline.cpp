// Baseline for spmv's test bench's whole-process cost: the same test case and the same bytes in
// the same five files, each rendered with snprintf into memory and appended with a single write.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernels/spmv/spmv_compute.h"
#include "kernels/spmv/test_case.h"

namespace {

char buffer[64 * 1024];

void append(const char* path, std::span<const std::int32_t> values) {
    int used = std::snprintf(buffer, sizeof buffer, "[[transaction]] %d\n", 0);
    for (const std::int32_t value : values) {
        used += std::snprintf(buffer + used, sizeof buffer - static_cast<std::size_t>(used), "0x%08llx\n",
                              static_cast<long long>(value));
    }
    std::memcpy(buffer + used, "[[/transaction]]\n", 17);
    used += 17;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0 || write(fd, buffer, static_cast<std::size_t>(used)) != used || close(fd) != 0) {
        std::perror(path);
    }
}

}  // namespace

int main() {
    kernel_values call(spmv_declaration());
    fill_spmv_test_case(call);
    append("../INPUT_VECTORS/input_val.dat", call["val"]);
    append("../INPUT_VECTORS/input_cols.dat", call["cols"]);
    append("../INPUT_VECTORS/input_row_delimiters.dat", call["row_delimiters"]);
    append("../INPUT_VECTORS/input_vec.dat", call["vec"]);
    const auto rows = call["row_delimiters"];
    const auto val = call["val"], cols = call["cols"], vec = call["vec"];
    auto out = call["out"];
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        std::uint32_t sum = 0;
        for (std::int32_t j = rows[r]; j < rows[r + 1]; ++j) {
            sum += static_cast<std::uint32_t>(val[j]) * static_cast<std::uint32_t>(vec[cols[j]]);
        }
        out[r] = static_cast<std::int32_t>(sum);
    }
    append("../C_OUT/output_out.dat", out);
    return 0;
}
