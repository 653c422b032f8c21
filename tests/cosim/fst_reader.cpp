// GTKWave's FST reader and writer (fstapi), as Verilator ships them and as its verilated_fst_c.cpp
// builds them, for the test that reads the harness's FST waveforms back. Not the project's code:
// not held to its warnings.
#define HAVE_LIBPTHREAD
#define FST_CONFIG_INCLUDE "gtkwave/fst_config.h"
#include "gtkwave/fastlz.c"
#include "gtkwave/fstapi.c"
#include "gtkwave/lz4.c"
