#pragma once
// Verilator's runtime prints through VL_PRINTF; the harness builds point it here (with
// -DVL_PRINTF=kernel_cosim_print), so that an assertion's message reaches the harness's report
// instead of being lost among the results on stdout.

// printf's contract; text that reports a failed assertion is kept for
// kernel_cosim_assertion_message() instead of being printed, anything else goes to stdout.
int kernel_cosim_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The first failed assertion's message, without Verilator's "[time] %Error: " prefix; null
// before any.
const char* kernel_cosim_assertion_message();
