#!/usr/bin/env bash
# Speed and memory of the vectors tool on large files, against cmp in the same run.
# usage: bench/vectors_bench.sh [BUILD_DIR] [WORK_DIR]
# Writes about 2.1 GiB of vector files into WORK_DIR (default: a new temporary directory, removed
# afterwards).
set -euo pipefail
build=${1:-build}
work=${2:-}
vectors="$build/vectors/vectors"
make_file="$build/bench/make_vector_file"
for tool in "$vectors" "$make_file" /usr/bin/time cmp; do
  [[ -x $tool ]] || command -v "$tool" >/dev/null || { echo "vectors_bench: $tool is missing (build first)" >&2; exit 2; }
done
if [[ -z $work ]]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

"$make_file" "$work/big.dat" $((1024 * 1024 * 1024))
cp "$work/big.dat" "$work/big_copy.dat"
"$make_file" "$work/small.dat" $((10 * 1024 * 1024))
cp "$work/small.dat" "$work/small_copy.dat"
sync  # no write-back of the new files during the timings

# Wall time in seconds of one run of a command, which must exit 0.
seconds() {
  /usr/bin/time -f '%e' "$@" >/dev/null 2>"$work/time" || { echo "vectors_bench: failed: $*" >&2; exit 1; }
  tail -n 1 "$work/time"
}
peak_kib() {
  /usr/bin/time -f '%M' "$@" >/dev/null 2>"$work/time" || { echo "vectors_bench: failed: $*" >&2; exit 1; }
  tail -n 1 "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machine is shared: each round times cmp, diff and check back to back, and the figures are
# the medians over the rounds of the times and of the ratios within a round.
rounds=5
: >"$work/rounds"
for _ in $(seq "$rounds"); do
  c=$(seconds cmp "$work/big.dat" "$work/big_copy.dat")
  d=$(seconds "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
  k=$(seconds "$vectors" check "$work/big.dat")
  echo "$c $d $k" >>"$work/rounds"
done
cmp_s=$(awk '{ print $1 }' "$work/rounds" | median)
diff_s=$(awk '{ print $2 }' "$work/rounds" | median)
check_s=$(awk '{ print $3 }' "$work/rounds" | median)
diff_ratio=$(awk '{ print $2 / $1 }' "$work/rounds" | median)
check_ratio=$(awk '{ print $3 / $1 }' "$work/rounds" | median)

size=$(stat -c %s "$work/big.dat")
small_kib=$(peak_kib "$vectors" diff "$work/small.dat" "$work/small_copy.dat")
big_kib=$(peak_kib "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
small_check_kib=$(peak_kib "$vectors" check "$work/small.dat")
big_check_kib=$(peak_kib "$vectors" check "$work/big.dat")

awk -v size="$size" -v cmp="$cmp_s" -v diff="$diff_s" -v check="$check_s" -v dr="$diff_ratio" -v cr="$check_ratio" -v rounds="$rounds" \
    -v sk="$small_kib" -v bk="$big_kib" -v sck="$small_check_kib" -v bck="$big_check_kib" 'BEGIN {
  printf "file size                          %.2f GiB\n", size / 2^30
  printf "medians of %d rounds\n", rounds
  printf "cmp of identical files             %.2f s\n", cmp
  printf "vectors diff of identical files    %.2f s   ratio to cmp %.2f\n", diff, dr
  printf "vectors check of one file          %.2f s   ratio to cmp %.2f\n", check, cr
  printf "peak memory, diff, 10 MiB / 1 GiB  %.1f / %.1f MiB\n", sk / 1024, bk / 1024
  printf "peak memory, check, 10 MiB / 1 GiB %.1f / %.1f MiB\n", sck / 1024, bck / 1024
}'
