#!/usr/bin/env bash
# Bounded model checking of histogram_core (SAMPLE_COUNT = 8) against the kernel, with yosys and
# yosys-smtbmc. usage: formal/prove.sh HAZARD WORK_DIR [--expect-counterexample]
#   HAZARD 2 (forwarding) must pass; 0 (broken) must fail with a counterexample trace, which
#   --expect-counterexample turns into success (the trace lands in WORK_DIR/counterexample.vcd).
# Exit 77 (skipped) when yosys, yosys-smtbmc or a solver (z3, boolector) is missing.
set -euo pipefail
hazard=$1 work=$2 expect=${3:-}
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in yosys yosys-smtbmc; do
  command -v "$tool" >/dev/null || { echo "prove: $tool not found: the proof is skipped"; exit 77; }
done
solver=
for candidate in z3 boolector; do
  if command -v "$candidate" >/dev/null; then solver=$candidate; break; fi
done
[[ -n $solver ]] || { echo "prove: neither z3 nor boolector found: the proof is skipped"; exit 77; }

rm -rf "$work" && mkdir -p "$work"
yosys -q -l "$work/yosys.log" -p "
  read_verilog -formal -sv $here/rtl/histogram_core.sv $here/formal/histogram_formal.sv
  chparam -set HAZARD $hazard histogram_formal
  prep -top histogram_formal
  async2sync
  dffunmap
  write_smt2 -wires $work/design.smt2"
status=0
yosys-smtbmc -s "$solver" -t 16 --dump-vcd "$work/counterexample.vcd" "$work/design.smt2" \
  >"$work/smtbmc.log" 2>&1 || status=$?
tail -n 3 "$work/smtbmc.log"
if [[ $expect == --expect-counterexample ]]; then
  if ((status != 0)) && grep -q "Assert failed" "$work/smtbmc.log" && [[ -s $work/counterexample.vcd ]]; then
    echo "prove: HAZARD=$hazard fails as expected; counterexample in $work/counterexample.vcd"
    exit 0
  fi
  echo "prove: HAZARD=$hazard was expected to fail with a counterexample" >&2
  exit 1
fi
if ((status == 0)) && grep -q "Status: PASSED" "$work/smtbmc.log"; then
  echo "prove: HAZARD=$hazard equals the kernel for every input (SAMPLE_COUNT 8, $solver)"
  exit 0
fi
grep "Assert failed" "$work/smtbmc.log" >&2 || true
echo "prove: HAZARD=$hazard: the proof failed; trace in $work/counterexample.vcd" >&2
exit 1
