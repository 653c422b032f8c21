#!/usr/bin/env bash
# The bounded proof's time per depth for each circuit (z3, SAMPLE_COUNT 8), one proof at a time:
# the project's circuit forwarding and stalling, the example's state machine (read latency 2) and
# the example circuit of one's own at read latency 3 (examples/history), each at the depth that
# its tests use. Prints every depth's seconds, the total, and the machine's core count.
# usage: bench/proof_bench.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
for program in yosys yosys-smtbmc z3; do
  command -v "$program" >/dev/null || { echo "proof_bench: $program not found" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | read latency | depth | top | parameters | sources
circuits=(
  "forwarding|1|16|histogram_core|HAZARD=2|$here/kernels/histogram/histogram_core.sv"
  "stalling|1|24|histogram_core|HAZARD=1|$here/kernels/histogram/histogram_core.sv"
  "state machine|2|51|histogram_fsm||$here/examples/fsm/histogram_fsm.sv $here/examples/fsm/histogram_fsm_core.sv"
)
if [[ -f $here/examples/history/histogram_history.sv ]]; then
  circuits+=("history (examples/history)|3|20|histogram_history||$here/examples/history/histogram_history.sv")
fi

echo "proof time per depth in seconds (z3, SAMPLE_COUNT 8, $(nproc) cores, one proof at a time)"
for entry in "${circuits[@]}"; do
  IFS='|' read -r name latency depth top parameter sources <<<"$entry"
  arguments=(--top "$top" --read-latency "$latency" --depth "$depth" --time-limit 1200)
  [[ -n $parameter ]] && arguments+=(--parameter "$parameter")
  folder=$work/${name// /_}
  # shellcheck disable=SC2086
  if ! "$here/formal/prove_circuit.sh" "${arguments[@]}" "$folder" $sources >"$work/log" 2>&1; then
    echo "proof_bench: the proof of $name did not pass:" >&2
    tail -n 5 "$work/log" >&2
    exit 1
  fi
  total=$(awk 'NR > 1 { s += $2 } END { printf "%.1f", s }' "$folder/depths.tsv")
  slowest=$(awk 'NR > 1 && $2 > m { m = $2; d = $1 + 1 } END { printf "%.2f s at depth %d", m, d }' "$folder/depths.tsv")
  echo
  echo "$name (read latency $latency, depth $depth): $total s in all, the slowest $slowest"
  awk 'NR > 1 { printf "  %3d: %6.2f", $1 + 1, $2; if ((NR - 1) % 8 == 0) printf "\n" } END { if ((NR - 1) % 8) printf "\n" }' \
    "$folder/depths.tsv"
done
