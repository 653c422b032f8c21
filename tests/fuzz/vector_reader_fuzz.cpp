// libFuzzer target: the reader takes arbitrary bytes without crashing, and whatever it accepts is
// exactly what the writer renders for the transactions it read.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "recording/vector_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("vectors", 0);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || lseek(fd, 0, SEEK_SET) != 0) {
        std::abort();
    }
    vector_reader reader(fd, "input");
    vector_transaction t;
    std::string rendered;
    char line[MAX_HEADER_LINE];
    while (reader.next(t)) {
        rendered.append(line, render_header_line(t.number, line));
        for (const std::int32_t value : t.values) {
            rendered.append(line, render_value_line(value, line));
        }
        rendered += FOOTER_LINE;
    }
    if (!reader.problem() && (rendered.size() != size || std::memcmp(rendered.data(), data, size) != 0)) {
        std::abort();  // accepted something the writer would not have written
    }
    if (reader.problem() && std::string(reader.problem()->what()).rfind("input:", 0) != 0) {
        std::abort();
    }
    return 0;
}
