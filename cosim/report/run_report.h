#pragma once
// What the harness reports of a run beside its verdict: the page of a failing call, the lines of
// the profile and of the summary, the page's facts, and the reports written at the end.

#include <cstdint>
#include <optional>
#include <string>

#include "calls/output_file.h"
#include "cosim/terms/kernel_terms.h"
#include "cosim/read/options.h"
#include "cosim/report/run_record.h"
#include "cosim/simulate/simulation.h"
#include "recording/failure.h"

// The page of a transaction as recorded (not shrunk): its stimulus, its n and the C++ kernel's
// outputs for it.
report_failure recorded_page(const kernel_terms& terms, const kernel_call& call, const kernel_values& expected);

// What the page's summary says of this run, before any call.
report_run run_facts(const cosim_options& opt);

// The rule that f broke, as the page shows it.
rule_break rule_of(const call_failure& f);

// The JUnit report, the timing profile and the page, when asked for: each written even when an
// earlier one could not be, and the first that could not be returned, so that the verdict still
// comes out before it ends the run.
std::optional<failure> write_reports(run_record& record, std::optional<output_file>& profile,
                                     const cosim_options& opt);
