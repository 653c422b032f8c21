/*
 * Records a kernel call as one transaction in two steps around the computation. record_call_inputs
 * advances the counter, opens a guard and appends the input side; record_call_outputs appends the
 * output side and commits. Both share the open call and the current kernel's directories through
 * file-level state, so calls can't overlap or nest. record_call runs the whole sequence, with the
 * limits check first.
 */
#include "recording/port_recording.h"

#include <optional>
#include <string>
#include <vector>

#include "recording/call_guard.h"
#include "recording/failure.h"
#include "recording/ports.h"

std::int32_t tarnic_transaction_id = -1;

namespace {

// The recording's directories, kept from one call to the next; opened at the first call of a
// kernel, for that kernel's files.
std::optional<recording_directories> directories;

// The call between record_call_inputs and record_call_outputs. Left open at exit, it is rolled back.
std::optional<call_guard> open_call;

recording_notice notice = nullptr;

std::int32_t wrapping_increment(std::int32_t value) {
    // Adds unsigned because signed overflow is undefined: -1 becomes 0 for the first call, and
    // 2147483647 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + 1U);
}

// Appends every port of values on one side, in call order; the result last on the output side.
void append_side(call_guard& call, const kernel_declaration& kernel, port_values values, file_side side,
                 port_view result) {
    for (const port& p : directories->ports()) {
        if (p.side != side) {
            continue;
        }
        // The result has no position in ports, so index_of() would throw for its name; a port of
        // the same name takes precedence.
        if (kernel.returns_value() && side == file_side::output && p.name == kernel.result &&
            !kernel.port_named(p.name)) {
            call.append(p, result);
        } else {
            call.append(p, values[kernel.index_of(p.name)]);
        }
    }
}

}  // namespace

void record_call_inputs(const kernel_declaration& kernel, port_values values) {
    tarnic_transaction_id = wrapping_increment(tarnic_transaction_id);
    // Closes a call whose outputs never came, before the directories it was opened on can be
    // replaced.
    open_call.reset();
    if (!directories || directories->kernel() != kernel.name) {
        directories.reset();
        directories.emplace(std::string(RECORDING_ROOT), kernel.name, recorded_ports(kernel));
    }
    call_guard& call = open_call.emplace(*directories, tarnic_transaction_id);
    if (notice != nullptr && !call.rolled_back().empty()) {
        notice(call.rolled_back());
    }
    try {
        append_side(call, kernel, values, file_side::input, {});
    } catch (...) {
        open_call.reset();
        throw;
    }
}

void set_recording_notice(recording_notice chosen) {
    notice = chosen;
}

void record_call_outputs(const kernel_declaration& kernel, port_values values, port_view result) {
    if (!open_call || directories->kernel() != kernel.name) {
        throw failure(failure_kind::system,
                      "cannot record: the outputs of a call whose inputs were not recorded");
    }
    // The commit is inside the try, so its failure also drops the call.
    try {
        append_side(*open_call, kernel, values, file_side::output, result);
        open_call->commit();
    } catch (...) {
        open_call.reset();
        throw;
    }
    open_call.reset();
}

void record_call(kernel_values& call) {
    const kernel_declaration& kernel = call.kernel();
    // Checked before the counter advances, so a refused call uses up no transaction number.
    if (const auto violation = kernel.limits(call)) {
        throw failure(failure_kind::limits, *violation + std::string(LIMITS_REFUSED));
    }
    std::vector<port_view> values;
    for (std::size_t i = 0; i < kernel.ports.size(); ++i) {
        values.push_back(call.view(i));
    }
    // Must precede compute, which overwrites inout ports in place.
    record_call_inputs(kernel, values);
    kernel.compute(call);
    values.clear();
    for (std::size_t i = 0; i < kernel.ports.size(); ++i) {
        values.push_back(call.view(i));
    }
    record_call_outputs(kernel, values, call.result_view());
}
