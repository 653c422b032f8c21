#pragma once
// The baselines' way of writing a transaction: rendered with snprintf into memory and appended
// to the file with a single write.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

// Appends one transaction numbered 0 holding values to the file at path.
inline void append_in_one_write(const char* path, std::span<const std::int32_t> values) {
    static char buffer[64 * 1024];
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
