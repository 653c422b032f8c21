/*
 * Sorts the text Verilator's runtime prints: the first assertion failure is kept for the report,
 * $stop notices are dropped, and the rest goes to stdout.
 */
#include "cosim/simulate/verilator_print.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
// Unchanged once non-empty, so the pointer handed out below stays valid.
std::string assertion_message;
}  // namespace

int kernel_cosim_print(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    const std::string text(buffer);
    if (text.find("Assertion failed") != std::string::npos) {
        // Later failures are neither kept nor printed.
        if (assertion_message.empty()) {
            const std::size_t at = text.find("%Error: ");
            // Skips the marker's 8 characters: "[5] %Error: t.sv:9: Assertion failed" becomes
            // "t.sv:9: Assertion failed".
            std::string message = at == std::string::npos ? text : text.substr(at + 8);
            while (!message.empty() && message.back() == '\n') {
                message.pop_back();
            }
            assertion_message = message;
        }
    } else if (text.find("Verilog $stop") == std::string::npos) {
        std::fputs(buffer, stdout);
    }
    return length;
}

const char* kernel_cosim_assertion_message() {
    return assertion_message.empty() ? nullptr : assertion_message.c_str();
}
