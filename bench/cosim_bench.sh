#!/usr/bin/env bash
# Cycles per sample of the circuit (forwarding) against the naive stalling one, for each class of
# stimulus, and the wall time of a co-simulation of 1000 transactions.
# usage: bench/cosim_bench.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for tool in driver/record_stimuli cosim/cosim cosim/cosim_stall; do
  [[ -x $build/$tool ]] || { echo "cosim_bench: $build/$tool is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Cycles per sample from a cosim summary line.
per_sample() { sed -n 's/.* \([0-9.]*\) cycles per sample, at most n + \([0-9]*\) cycles.*/\1 (n + \2)/p'; }

printf '%-28s %-22s %-22s\n' "stimulus (20 calls)" "forwarding circuit" "stalling circuit"
for class in driver repeated_bins one_bin consecutive_bins single zero_and_negative_weights wrap random; do
  rm -rf "$work"/*
  mkdir -p "$work/run" "$work/INPUT_VECTORS" "$work/C_OUT"
  (cd "$work/run" && "$build/driver/record_stimuli" "$class" 20)
  fast=$(cd "$work/run" && "$build/cosim/cosim" | tail -n 1 | per_sample)
  slow=$(cd "$work/run" && "$build/cosim/cosim_stall" | tail -n 1 | per_sample)
  printf '%-28s %-22s %-22s\n' "$class" "$fast" "$slow"
done

rm -rf "$work"/*
mkdir -p "$work/run" "$work/INPUT_VECTORS" "$work/C_OUT"
(cd "$work/run" && "$build/driver/record_stimuli" table 1000)
best=
for _ in 1 2 3; do
  start=$(date +%s.%N)
  (cd "$work/run" && "$build/cosim/cosim" >/dev/null)
  t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
printf 'co-simulation of 1000 transactions (table of all classes): %.3f s (best of 3)\n' "$best"
