/*
 * Gathers what the reports need beside the calls' outcomes: a page for a recorded call, the facts
 * of the run and a broken rule in the page's form. It also writes the reports at the end, which
 * must wait until the record has been fed its last call.
 */
#include "cosim/report/run_report.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "cosim/simulate/circuit.h"
#include "project_version.h"

report_failure recorded_page(const kernel_terms& terms, const kernel_call& call, const kernel_values& expected) {
    // The circuit's outputs stay all zero until the caller fills them in.
    report_failure page(call.values.kernel());
    page.call = call;
    page.n = page.original_n = terms.n_of(call.values);
    page.expected = expected;
    return page;
}

report_run run_facts(const cosim_options& opt) {
    report_run facts;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char date[32];
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
    facts.date = date;
    facts.version = PROJECT_VERSION_TEXT;
    // Made absolute against the current directory; "a/../b" is then shortened as text, without
    // following symbolic links.
    facts.inputs = std::filesystem::absolute(opt.inputs).lexically_normal().string();
    facts.expected = std::filesystem::absolute(opt.expected).lexically_normal().string();
    facts.seed = opt.seed;
    facts.read_latency = CIRCUIT_READ_LATENCY;
    facts.waived = opt.waived.names();
    return facts;
}

rule_break rule_of(const call_failure& f) {
    // Indexed by the value of f.what, so the order must match that enumeration.
    static constexpr const char* KINDS[] = {"protocol", "assertion", "hang"};
    return {KINDS[static_cast<int>(f.what)], f.rule ? std::string(rule_name(*f.rule)) : "", f.port, f.message,
            f.cycle, f.progress};
}

std::optional<failure> write_reports(run_record& record, std::optional<output_file>& profile,
                                     const cosim_options& opt) {
    std::optional<failure> unwritten;
    const auto attempt = [&](const auto& write) {
        try {
            write();
        } catch (const failure& f) {
            if (!unwritten) unwritten = f;
        }
    };
    attempt([&] { record.finish_junit(); });
    if (profile) {
        attempt([&] { profile->commit(); });
    }
    if (!opt.report.empty()) {
        attempt([&] {
            record.write_html(opt.report);
            std::printf("%s: report in %s\n", HARNESS_NAME, opt.report.c_str());
        });
    }
    return unwritten;
}
