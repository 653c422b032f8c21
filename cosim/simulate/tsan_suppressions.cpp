// Built into the harness under ThreadSanitizer only (the TSAN option), which reads this list
// at start-up whoever runs the program.

// Verilator's runtime (verilated.h, 5.006): every worker thread of a verilated model stores the
// context it starts with in the plain global Verilated::s_lastContextp, unsynchronised. The
// harness never reads that pointer; the race is the runtime's own, not the harness's.
extern "C" const char* __tsan_default_suppressions() {
    return "race:Verilated::lastContextp\n";
}
