/*
 * Records one kernel call in two halves that share one guard in static storage. record_inputs
 * opens the guard and appends four files; record_outputs appends the last two, commits and closes
 * it. The guard refers to the directories, so they are declared first and destroyed last.
 */
#include "recording/port_recording.h"

#include <optional>
#include <span>
#include <string>

#include "recording/call_guard.h"
#include "recording/failure.h"

std::int32_t tarnic_transaction_id = -1;

namespace {

// The recording's directories, kept from one call to the next; opened at the first call.
std::optional<recording_directories> directories;

// The call between record_inputs and record_outputs. Left open at exit, it is rolled back.
std::optional<call_guard> open_call;

recording_notice notice = nullptr;

}  // namespace

void record_inputs(const_samples feature, const_samples weight, const_samples hist, std::int32_t n) {
    // The first call gets 0; a call that fails still uses up its number.
    tarnic_transaction_id = wrapping_add(tarnic_transaction_id, 1);
    // A call still open here never got its outputs, so its guard rolls it back.
    open_call.reset();
    if (!directories) {
        directories.emplace(std::string(RECORDING_ROOT));
    }
    // If this throws, open_call stays empty and record_outputs refuses the call.
    call_guard& call = open_call.emplace(*directories, tarnic_transaction_id);
    if (notice != nullptr && !call.rolled_back().empty()) {
        notice(call.rolled_back());
    }
    try {
        call.append(ports::feature, feature);
        call.append(ports::weight, weight);
        call.append(ports::input_hist, hist);
        call.append(ports::n, std::span(&n, 1));
    } catch (...) {
        open_call.reset();
        throw;
    }
}

void set_recording_notice(recording_notice chosen) {
    notice = chosen;
}

void record_outputs(const_samples hist, std::int32_t end) {
    if (!open_call) {
        throw failure(failure_kind::system,
                      "cannot record: the outputs of a call whose inputs were not recorded");
    }
    try {
        open_call->append(ports::output_hist, hist);
        open_call->append(ports::end, std::span(&end, 1));
        open_call->commit();
    } catch (...) {
        open_call.reset();
        throw;
    }
    open_call.reset();
}
