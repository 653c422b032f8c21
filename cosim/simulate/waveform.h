#pragma once
// A run's waveform, written through Verilator's VCD tracer, so that a model verilated once (with
// --trace) serves both formats: as the tracer's VCD text, or as FST, the same scopes, signals and
// values handed on to GTKWave's FST writer (fstapi, which Verilator ships). The file takes its
// path only when finished whole; a failed write is reported by finish(), never by the tracer.

#include <cstdint>
#include <memory>
#include <string>

class VerilatedVcdC;

class waveform {
public:
    // A waveform to path, FST or VCD by its extension (wave_format_of). Throws a failure "cannot
    // create the waveform PATH: ..." when it cannot be started.
    explicit waveform(const std::string& path);
    // Unfinished, it is discarded and what was at its path stays.
    ~waveform();
    waveform(const waveform&) = delete;
    waveform& operator=(const waveform&) = delete;

    // The tracer to hand to the model's trace(); open() once the model has registered with it.
    VerilatedVcdC& tracer();
    // Starts writing; throws "cannot create the waveform PATH" when the file cannot be.
    void open();
    // Records the signals' values at time (rising, one per cycle half).
    void dump(std::uint64_t time);
    // Closes the file and puts it at its path. Throws a failure naming it as the waveform when
    // any of it could not be written (a full disk, a file size limit).
    void finish();

private:
    struct state;
    std::unique_ptr<state> state_;
};
