// libFuzzer target: the reader takes arbitrary bytes without crashing, whatever it accepts is
// exactly what the writer renders for the transactions it read, and reading in chunks on several
// threads (chunk size taken from the input) finds what reading on one thread finds.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recording/vector_chunks.h"
#include "recording/vector_file.h"

namespace {

bool same(const file_outline& a, const file_outline& b) {
    if (a.problem || b.problem) {
        return a.problem && b.problem && a.problem->kind() == b.problem->kind() &&
               std::string(a.problem->what()) == b.problem->what();
    }
    return a.transactions == b.transactions && a.fewest == b.fewest && a.most == b.most &&
           a.lowest == b.lowest && a.highest == b.highest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("vectors", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    const int chunked_fd = dup(fd);
    vector_reader reader(fd, "input");
    vector_transaction t;
    file_outline single;
    std::string rendered;
    char line[MAX_HEADER_LINE];
    while (reader.next(t)) {
        ++single.transactions;
        single.fewest = std::min<std::uint64_t>(single.fewest, t.values.size());
        single.most = std::max<std::uint64_t>(single.most, t.values.size());
        single.lowest = std::min(single.lowest, t.number);
        single.highest = std::max(single.highest, t.number);
        rendered.append(line, render_header_line(t.number, line));
        for (const std::int32_t value : t.values) {
            rendered.append(line, render_value_line(value, line));
        }
        rendered += FOOTER_LINE;
    }
    single.problem = reader.problem();
    if (!reader.problem() && (rendered.size() != size || std::memcmp(rendered.data(), data, size) != 0)) {
        std::abort();  // accepted something the writer would not have written
    }
    if (reader.problem() && std::string(reader.problem()->what()).rfind("input:", 0) != 0) {
        std::abort();
    }
    // Both paths of the chunked reading: one thread, and three on chunks of 1 to 64 bytes.
    const std::uint64_t chunk = size == 0 ? 1 : 1 + data[size - 1] % 64;
    if (chunked_fd < 0 || !same(outline_file(chunked_fd, "input", chunk_options{1, chunk, 0}), single) ||
        !same(outline_file(chunked_fd, "input", chunk_options{3, chunk, 0}), single)) {
        std::abort();  // the chunked reading disagrees with the reading from start to end
    }
    close(chunked_fd);
    return 0;
}
