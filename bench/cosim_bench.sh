#!/usr/bin/env bash
# The co-simulation's cost and the circuits' speed:
#   - cycles per sample of each circuit (forwarding, stalling, the example's state machine) for
#     each class of stimulus;
#   - a co-simulation of 1000 transactions of n = 1000 against `vectors replay` (the C++ kernel
#     alone) on the same files, with and without --profile, in interleaved rounds of this one
#     run, best of 5 each, as ratios;
#   - the simulated cycles per second of that co-simulation;
#   - the peak memory of the broken circuit on FAILING_CALLS (100000) calls that all fail, with
#     --junit, --report and --profile (some 5.5 GiB of vector files in a temporary directory;
#     FAILING_CALLS=0 leaves it out).
# usage: [FAILING_CALLS=N] bench/cosim_bench.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
circuits=(cosim/cosim cosim/cosim_stall examples/fsm/cosim_fsm)
for tool in driver/record_stimuli vectors/vectors "${circuits[@]}" cosim/cosim_broken; do
  [[ -x $build/$tool ]] || { echo "cosim_bench: $build/$tool is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {
  rm -rf "${work:?}"/*
  mkdir -p "$work/run" "$work/INPUT_VECTORS" "$work/C_OUT"
}
# Cycles per sample, and the worst overhead, from a harness's summary line.
per_sample() { sed -n 's/.* \([0-9.]*\) cycles per sample, at most n + \([0-9]*\) cycles.*/\1 (n + \2)/p'; }
now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
smaller() { awk -v t="$1" -v b="$2" 'BEGIN { exit !(b == "" || t < b) }'; }

printf '%-28s %-20s %-20s %-20s\n' "stimulus (20 calls)" "forwarding" "stalling" "state machine"
for class in driver repeated_bins one_bin consecutive_bins single zero_and_negative_weights wrap random; do
  fresh
  (cd "$work/run" && "$build/driver/record_stimuli" "$class" 20)
  row=()
  for circuit in "${circuits[@]}"; do
    row+=("$(cd "$work/run" && "$build/$circuit" | tail -n 1 | per_sample)")
  done
  printf '%-28s %-20s %-20s %-20s\n' "$class" "${row[@]}"
done

fresh
(cd "$work/run" && "$build/driver/record_stimuli" driver 1000)
best_cosim= best_replay= best_profiled= summary=
for _ in 1 2 3 4 5; do
  start=$(now)
  (cd "$work/run" && "$build/vectors/vectors" replay ../INPUT_VECTORS ../REPLAY >/dev/null)
  t=$(seconds "$start" "$(now)")
  if smaller "$t" "$best_replay"; then best_replay=$t; fi
  start=$(now)
  summary=$(cd "$work/run" && "$build/cosim/cosim" | tail -n 1)
  t=$(seconds "$start" "$(now)")
  if smaller "$t" "$best_cosim"; then best_cosim=$t; fi
  start=$(now)
  (cd "$work/run" && "$build/cosim/cosim" --profile ../profile.csv >/dev/null)
  t=$(seconds "$start" "$(now)")
  if smaller "$t" "$best_profiled"; then best_profiled=$t; fi
done
echo "$summary"
cycles=$(awk -v s="$summary" 'BEGIN {
  split(s, w, " "); for (i = 1; i <= length(w); ++i) {
    if (w[i] == "samples,") samples = w[i - 1]; if (w[i] == "cycles" && w[i + 1] == "per" && w[i + 2] == "sample,") per = w[i - 1] }
  printf "%.0f", samples * per }')
awk -v c="$best_cosim" -v r="$best_replay" -v p="$best_profiled" -v n="$cycles" 'BEGIN {
  printf "1000 transactions of n = 1000: cosim %.3f s, vectors replay %.3f s, ratio %.2fx (best of 5 each)\n", c, r, c / r
  printf "with --profile: cosim %.3f s, ratio %.2fx to replay, %.3fx to cosim without it\n", p, p / r, p / c
  printf "simulated: %d cycles from start to done, %.1f million cycles per second of the whole run\n", n, n / c / 1e6 }'
failing=${FAILING_CALLS:-100000}
if ((failing > 0)); then
  [[ -x /usr/bin/time ]] || { echo "cosim_bench: /usr/bin/time is missing" >&2; exit 2; }
  fresh
  (cd "$work/run" && "$build/driver/record_stimuli" consecutive_bins "$failing")
  status=0
  (cd "$work/run" && /usr/bin/time -f '%M %e' "$build/cosim/cosim_broken" --no-shrink --junit ../junit.xml \
    --report ../page.html --profile ../profile.csv >/dev/null 2>../time) || status=$?
  ((status == 1)) || { echo "cosim_bench: cosim_broken exited $status, not 1" >&2; cat "$work/time" >&2; exit 1; }
  read -r kib secs < <(tail -n 1 "$work/time")
  awk -v k="$kib" -v s="$secs" -v f="$failing" 'BEGIN {
    printf "%d failing calls with --junit, --report and --profile: peak %.1f MiB (bound 32 MiB), %.1f s\n", f, k / 1024, s }'
fi
