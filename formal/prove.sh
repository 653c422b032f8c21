#!/usr/bin/env bash
# The bounded proof of the project's circuit, kernels/histogram/histogram_core.sv, with one of its hazard
# choices, through prove_circuit.sh (which any circuit of the interface can use).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
usage: formal/prove.sh HAZARD WORK_DIR [--expect-counterexample]
Proves that histogram_core with HAZARD (2 forwarding, 1 stalling, 0 broken) computes the kernel
for every input at SAMPLE_COUNT = 8. WORK_DIR is created (or must be empty, or a work folder of
an earlier proof, whose own files alone are replaced). A failed proof leaves its trace in
WORK_DIR/counterexample.vcd and, when kernel_counterexample is on PATH or built in build/formal,
a vector set in WORK_DIR/counterexample. --expect-counterexample succeeds only when it fails.
Exit status: 0 proven (or failing as expected), 1 not, 2 a bad command line or a file of
WORK_DIR that cannot be written, 77 skipped (yosys, yosys-smtbmc or z3 missing).
EOF
}
bad_usage() {
  echo "prove: $1 (formal/prove.sh without arguments shows its usage)" >&2
  exit 2
}

(($#)) || { usage >&2; exit 2; }
[[ $1 == -h || $1 == --help ]] && { usage; exit 0; }
(($# >= 2 && $# <= 3)) || bad_usage "HAZARD and WORK_DIR are needed, and at most --expect-counterexample after them"
hazard=$1 work=$2 expect=()
[[ $hazard =~ ^[012]$ ]] || bad_usage "HAZARD must be 0, 1 or 2, not '$hazard'"
if (($# == 3)); then
  [[ $3 == --expect-counterexample ]] || bad_usage "unknown argument '$3'"
  expect=(--expect-counterexample)
fi

tool=()
if command -v kernel_counterexample >/dev/null; then
  tool=(--counterexample-tool "$(command -v kernel_counterexample)")
elif [[ -x $here/build/formal/kernel_counterexample ]]; then
  tool=(--counterexample-tool "$here/build/formal/kernel_counterexample")
fi
exec "$here/formal/prove_circuit.sh" --top histogram_core --read-latency 1 --depth 16 \
  --parameter "HAZARD=$hazard" ${tool[@]+"${tool[@]}"} ${expect[@]+"${expect[@]}"} -- "$work" \
  "$here/kernels/histogram/histogram_core.sv"
