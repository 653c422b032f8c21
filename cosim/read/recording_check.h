#pragma once
// The read stage's checks of a recording before the harness simulates any call of it.

#include "cosim/read/options.h"
#include "recording/kernel_declaration.h"

// The read stage's checks before any call: every file of the recording readable, the waveform's
// transaction in it, no output on the recording, the output directory there.
void check_recording(const kernel_declaration& kernel, const cosim_options& opt);
