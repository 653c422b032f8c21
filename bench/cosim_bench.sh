#!/usr/bin/env bash
# The co-simulation's cost and the circuits' speed:
#   - cycles per sample of each circuit (forwarding, stalling, the example's state machine) for
#     each class of stimulus;
#   - a co-simulation of 1000 transactions of n = 1000 against `vectors replay` (the C++ kernel
#     alone) on the same files, with and without --profile, in interleaved rounds of this one
#     run, best of 5 each, as ratios;
#   - the simulated cycles per second of that co-simulation;
#   - the same for spmv's circuit: its cycles per non-zero for each of spmv's classes, and 1000
#     transactions of spmv's test case (1666 non-zeros each) against `vectors replay`;
#   - the peak memory of the broken circuit on FAILING_CALLS (100000) calls that all fail, with
#     --junit, --report and --profile (some 5.5 GiB of vector files in a temporary directory;
#     FAILING_CALLS=0 leaves it out).
# usage: [FAILING_CALLS=N] bench/cosim_bench.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
circuits=(cosim/cosim cosim/cosim_stall examples/fsm/cosim_fsm)
for tool in driver/record_stimuli vectors/vectors "${circuits[@]}" cosim/cosim_broken cosim/cosim_spmv; do
  [[ -x $build/$tool ]] || { echo "cosim_bench: $build/$tool is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fresh() {
  rm -rf "${work:?}"/*
  mkdir -p "$work/run" "$work/INPUT_VECTORS" "$work/C_OUT"
}
# Cycles per item (sample, non-zero), and the worst overhead, from a harness's summary line.
per_sample() { sed -n 's/.* \([0-9.]*\) cycles per [a-z-]*, at most n + \([0-9]*\) cycles.*/\1 (n + \2)/p'; }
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

# race CIRCUIT KERNEL ITEM: the circuit on the recording in $work against vectors replay of it,
# interleaved, best of 5 each; prints the summary line, the ratios and the cycles per second.
race() {
  local circuit=$1 kernel=$2 item=$3 best_cosim= best_replay= best_profiled= summary= start t
  for _ in 1 2 3 4 5; do
    start=$(now)
    (cd "$work/run" && "$build/vectors/vectors" replay --kernel "$kernel" ../INPUT_VECTORS ../REPLAY >/dev/null)
    t=$(seconds "$start" "$(now)")
    if smaller "$t" "$best_replay"; then best_replay=$t; fi
    start=$(now)
    summary=$(cd "$work/run" && "$build/$circuit" | tail -n 1)
    t=$(seconds "$start" "$(now)")
    if smaller "$t" "$best_cosim"; then best_cosim=$t; fi
    start=$(now)
    (cd "$work/run" && "$build/$circuit" --profile ../profile.csv >/dev/null)
    t=$(seconds "$start" "$(now)")
    if smaller "$t" "$best_profiled"; then best_profiled=$t; fi
  done
  echo "$summary"
  local cycles
  cycles=$(awk -v s="$summary" -v item="$item" 'BEGIN {
    split(s, w, " "); for (i = 1; i <= length(w); ++i) {
      if (w[i] == item "s,") items = w[i - 1]; if (w[i] == "cycles" && w[i + 1] == "per" && w[i + 2] == item ",") per = w[i - 1] }
    printf "%.0f", items * per }')
  awk -v c="$best_cosim" -v r="$best_replay" -v p="$best_profiled" -v n="$cycles" -v who="${circuit##*/}" 'BEGIN {
    printf "%s %.3f s, vectors replay %.3f s, ratio %.2fx (best of 5 each)\n", who, c, r, c / r
    printf "with --profile: %.3f s, ratio %.2fx to replay, %.3fx to %s without it\n", p, p / r, p / c, who
    printf "simulated: %d cycles from start to done, %.1f million cycles per second of the whole run\n", n, n / c / 1e6 }'
}

fresh
(cd "$work/run" && "$build/driver/record_stimuli" driver 1000)
echo "1000 transactions of n = 1000:"
race cosim/cosim histogram sample

echo
printf '%-28s %-20s\n' "spmv stimulus (20 calls)" "cycles per non-zero"
for class in default empty diagonal band one_row_full one_row_all repeated_columns wrap random; do
  fresh
  (cd "$work/run" && "$build/driver/record_stimuli" --kernel spmv "$class" 20)
  printf '%-28s %-20s\n' "$class" "$(cd "$work/run" && "$build/cosim/cosim_spmv" | tail -n 1 | per_sample)"
done
fresh
(cd "$work/run" && "$build/driver/record_stimuli" --kernel spmv default 1000)
echo "1000 transactions of spmv's test case:"
race cosim/cosim_spmv spmv non-zero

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
