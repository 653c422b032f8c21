/*
 * Turns a run's first failing transaction into a repro set on disk and the matching entry of the
 * HTML page. write_repro_set plans the smallest set of calls and stalls, publishes it through a
 * fresh directory, reruns it to see whether it fails in the same mode, and then fills in the page
 * entry. The entry starts from the recorded transaction and takes the shrunk one's values only if
 * the set was written and something shrank. The command builders copy the run's options, so
 * whatever they do not replace carries over to the rerun.
 */
#include "cosim/shrink/first_failure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "calls/output_file.h"
#include "calls/text.h"
#include "cosim/simulate/circuit.h"
#include "cosim/simulate/port_kinds.h"
#include "cosim/shrink/repro_set.h"
#include "cosim/report/run_report.h"
#include "cosim/shrink/shrink_circuit.h"
#include "recording/failure.h"

std::string rerun_command(const char* program, const std::string& repro, const cosim_options& opt, bool stalls) {
    cosim_options rerun = opt;
    rerun.inputs = repro + "/INPUT_VECTORS";
    rerun.expected = repro + "/C_OUT";
    rerun.output = repro + "/RTL_OUT";
    rerun.wave = repro + "/wave.fst";
    // A transaction chosen for the original run's waveform does not apply to the set, so the
    // choice is dropped.
    rerun.wave_transaction.reset();
    // Assigned in both cases, so that a stall file named in the original options is not replayed
    // against a set without one.
    rerun.stalls = stalls ? repro + "/" + STALLS_FILE : "";
    return command_line_of(program, rerun);
}

std::vector<stall_row> stall_rows(const kernel_declaration& kernel, const call_stalls& stalls) {
    std::vector<stall_row> rows;
    const std::vector<array_plan> plans = array_plans(kernel, CIRCUIT_PORTS);
    for (const port_stalls& s : stalls.ports) {
        const kernel_port* p = kernel.port_named(s.port);
        if (p == nullptr) continue;
        // The plans refer to ports by index, so p must point into kernel.ports for this
        // subtraction to give the right one.
        const std::size_t index = static_cast<std::size_t>(p - kernel.ports.data());
        const auto plan = std::find_if(plans.begin(), plans.end(), [&](const array_plan& a) { return a.index == index; });
        // Memory ports get no row, nor does a port without a plan.
        if (plan == plans.end() || plan->kind == port_kind::memory) continue;
        // The kind is tested before the direction: a request port x gives i_x_req_ready whether it
        // is read or written, while a stream x gives i_x_valid if read and i_x_ready if not.
        const std::string signal = plan->kind == port_kind::request ? "i_" + s.port + "_req_ready"
                                   : p->read()                      ? "i_" + s.port + "_valid"
                                                                    : "i_" + s.port + "_ready";
        rows.push_back({s.port, signal, s.cycles, s.latencies});
    }
    return rows;
}

std::string rerun_transaction(const char* program, std::int32_t k, const cosim_options& opt) {
    cosim_options rerun = opt;
    rerun.wave = opt.output + "/wave.fst";
    rerun.wave_transaction = k;
    return command_line_of(program, rerun);
}

repro_outcome write_repro_set(const char* program, const kernel_terms& terms, const first_failure& first,
                              const std::string& base, const cosim_options& opt, report_failure* shown) {
    const circuit_setup setup{opt.seed, "", opt.plusargs, opt.waived, opt.timing};
    repro_search search{first.mode, opt.shrink, {}, 64, first.stalls};
    // Fractions of a second survive, down to whole milliseconds: 2.5 becomes 2500.
    search.limits.time = std::chrono::milliseconds(static_cast<std::int64_t>(opt.shrink_seconds * 1000));
    // A call whose outputs are right and whose latency alone is over the budget has nothing to
    // shrink towards: its repro set holds it as recorded.
    const bool latency_only = !first.mode.any();
    // Starts as the transaction exactly as recorded with no earlier calls, which is what a
    // latency-only failure keeps.
    repro_plan plan{{}, first.call, {}, first.stalls};
    if (latency_only) {
        plan.notes.push_back("did not shrink transaction " + std::to_string(first.call.number) +
                             ": only its latency is over the budget");
    } else {
        // The earlier calls are passed as a function, so the input files are read for them only if
        // the planning asks.
        plan = plan_repro(
            first.call, [&] { return calls_before(terms.kernel.declaration, opt.inputs, first.position, search.held); }, search, setup,
            opt.cycle_limit);
    }
    for (const std::string& note : plan.notes) {
        std::printf("%s\n", note.c_str());
    }
    // write_repro wants the oldest call first, so the failing call goes last.
    std::vector<kernel_call> calls = plan.earlier;
    calls.push_back(plan.call);
    repro_outcome out;
    out.holds = plan.earlier.empty() ? "just it"
                                     : "it after the " + plural(plan.earlier.size(), "call") +
                                           " before it that it needs";
    try {
        fresh_directory set(base);
        // The inner handler is needed because set no longer exists in the outer one, and the
        // failure has to be renamed through it.
        try {
            write_repro(set.path(), calls,
                        std::string(HARNESS_NAME) + " (seed " + std::to_string(opt.seed) + "): transaction " +
                            std::to_string(first.call.number) + " fails; this set holds " + out.holds,
                        plan.stalls ? stall_list_text(stall_list{{*plan.stalls}}) : "");
        } catch (const failure& f) {
            throw set.named_as_free(f);
        }
        // Assigned only after everything is written, so a non-empty path below means a published
        // set.
        out.path = set.publish();
        out.stalls = plan.stalls.has_value();
    } catch (const failure& f) {
        // Only a system failure, such as an unwritable directory, becomes part of the outcome;
        // other kinds go on to the caller.
        if (f.kind() != failure_kind::system) throw;
        out.unwritten = f.what();
    }
    if (!out.path.empty()) {
        // A latency-only failure has no differing port or broken rule to compare with, so its set
        // is not rerun.
        if (const auto why = latency_only ? std::nullopt
                                          : does_not_reproduce(terms.kernel.declaration, out.path, first.mode, setup,
                                                                       opt.cycle_limit)) {
            std::printf("%s does not reproduce the failure of transaction %d: %s\n", out.path.c_str(),
                        first.call.number, why->c_str());
        }
    }
    if (shown != nullptr) {
        std::vector<std::string> explanations = first.differences;
        // The latency line goes ahead of the differences in the outputs.
        if (!first.over_budget.empty()) explanations.insert(explanations.begin(), first.over_budget);
        *shown = recorded_page(terms, first.call, first.expected);
        shown->actual = first.actual;
        shown->explanations = std::move(explanations);
        if (first.stalls) {
            shown->stalls = stall_rows(terms.kernel.declaration, *first.stalls);
            shown->cycles = first.cycles;
        }
        // Stalls count as shrunk only when both the plan and the recorded call have them and they
        // differ.
        const bool stalls_shrunk = plan.stalls && first.stalls && !(*plan.stalls == *first.stalls);
        if (!out.path.empty() && (!(plan.call.values == first.call.values) || stalls_shrunk)) {
            call_on_circuit after = explain_after(plan.earlier, plan.call,
                                                  plan.stalls ? with_stalls(setup, *plan.stalls) : setup,
                                                  opt.cycle_limit);
            // The stimulus's note, and the stalls' after it.
            std::string note = plan.notes.back();
            // With stalls in play the last two notes belong together, the stimulus's before the
            // stalls', and are joined by a semicolon.
            if (plan.stalls && opt.shrink && plan.notes.size() >= 2) note = plan.notes[plan.notes.size() - 2] + "; " + note;
            // A run that breaks a rule may leave no outputs to show, yet its shrunk stimulus is
            // still worth showing. In the remaining case the page keeps the recorded transaction.
            const bool shown_shrunk = after.actual.has_value() || !first.mode.broken_rule.empty();
            if (after.actual) {
                shown->expected = expected_outputs(plan.call);
                shown->actual = *after.actual;
                shown->explanations = std::move(after.differences);
            }
            if (shown_shrunk) {  // a rule broken: the shrunk stimulus that breaks it too
                shown->call = plan.call;
                shown->n = terms.n_of(plan.call.values);
                shown->shrink_note = note;
                if (plan.stalls) {
                    shown->stalls = stall_rows(terms.kernel.declaration, after.stalls);
                    shown->cycles = after.cycles;
                }
            }
        }
        // Without a published set the only way back to the failure is to repeat the whole run,
        // with a waveform of this transaction.
        shown->rerun_command = out.path.empty() ? rerun_transaction(program, first.call.number, opt)
                                                : rerun_command(program, out.path, opt, out.stalls);
    }
    return out;
}
