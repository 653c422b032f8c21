#!/usr/bin/env bash
# Recording many calls in one process against its floor, in the same run: `record_stimuli driver
# COUNT` and record_baseline (the same bytes, one write per file per call), in fresh directories,
# round after round. Checks first that both write the same bytes. CI does not run it.
# usage: bench/recording_bench.sh [BUILD_DIR] [COUNT] [ROUNDS]
set -euo pipefail
build=$(realpath "${1:-build}")
count=${2:-1000}
rounds=${3:-11}
record="$build/driver/record_stimuli"
baseline="$build/bench/record_baseline"
for tool in "$record" "$baseline"; do
  [[ -x $tool ]] || { echo "recording_bench: $tool is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/work"

fresh() { rm -rf "$work/INPUT_VECTORS" "$work/C_OUT"; mkdir "$work/INPUT_VECTORS" "$work/C_OUT"; }
# Wall time in seconds of one run in the layout, which must exit 0.
seconds() {
  fresh
  local start=$EPOCHREALTIME
  (cd "$work/work" && "$@") || { echo "recording_bench: failed: $*" >&2; exit 1; }
  local stop=$EPOCHREALTIME
  awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

seconds "$record" driver "$count" >/dev/null
mv "$work/INPUT_VECTORS" "$work/record_inputs"; mv "$work/C_OUT" "$work/record_outputs"
seconds "$baseline" "$count" >/dev/null
for f in input_feature input_weight input_hist input_n; do
  cmp -s "$work/record_inputs/$f.dat" "$work/INPUT_VECTORS/$f.dat" || { echo "recording_bench: $f.dat differs from the baseline's" >&2; exit 1; }
done
for f in output_hist output_end; do
  cmp -s "$work/record_outputs/$f.dat" "$work/C_OUT/$f.dat" || { echo "recording_bench: $f.dat differs from the baseline's" >&2; exit 1; }
done

: >"$work/rounds"
for _ in $(seq "$rounds"); do
  r=$(seconds "$record" driver "$count")
  b=$(seconds "$baseline" "$count")
  echo "$r $b" >>"$work/rounds"
done
awk -v cores="$(nproc)" -v count="$count" -v rounds="$rounds" \
    -v r="$(awk '{ print $1 }' "$work/rounds" | median)" -v b="$(awk '{ print $2 }' "$work/rounds" | median)" \
    -v ratio="$(awk '{ print $1 / $2 }' "$work/rounds" | median)" 'BEGIN {
  printf "cores %d; %d calls in one process; medians of %d interleaved rounds\n", cores, count, rounds
  printf "record_stimuli driver %d        %.1f us per call\n", count, r / count * 1e6
  printf "record_baseline %d              %.1f us per call\n", count, b / count * 1e6
  printf "recording / baseline per call    %.2f\n", ratio
}'
