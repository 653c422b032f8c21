#!/usr/bin/env bash
# Speed and memory of the vectors tool on large files, against cmp in the same run.
# usage: bench/vectors_bench.sh [BUILD_DIR] [WORK_DIR]
# Writes about 2.1 GiB of vector files into WORK_DIR (default: a new temporary directory, removed
# afterwards). Each timing is the best of three runs.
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

# Best wall time in seconds of three runs of a command, which must exit 0.
best() {
  local best=
  for _ in 1 2 3; do
    local t
    /usr/bin/time -f '%e' "$@" >/dev/null 2>"$work/time" || { echo "vectors_bench: failed: $*" >&2; exit 1; }
    t=$(tail -n 1 "$work/time")
    if [[ -z $best ]] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
peak_kib() {
  /usr/bin/time -f '%M' "$@" >/dev/null 2>"$work/time" || { echo "vectors_bench: failed: $*" >&2; exit 1; }
  tail -n 1 "$work/time"
}

size=$(stat -c %s "$work/big.dat")
cmp_s=$(best cmp "$work/big.dat" "$work/big_copy.dat")
diff_s=$(best "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
check_s=$(best "$vectors" check "$work/big.dat")
small_kib=$(peak_kib "$vectors" diff "$work/small.dat" "$work/small_copy.dat")
big_kib=$(peak_kib "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
small_check_kib=$(peak_kib "$vectors" check "$work/small.dat")
big_check_kib=$(peak_kib "$vectors" check "$work/big.dat")

awk -v size="$size" -v cmp="$cmp_s" -v diff="$diff_s" -v check="$check_s" \
    -v sk="$small_kib" -v bk="$big_kib" -v sck="$small_check_kib" -v bck="$big_check_kib" 'BEGIN {
  printf "file size                          %.2f GiB\n", size / 2^30
  printf "cmp of identical files             %.2f s\n", cmp
  printf "vectors diff of identical files    %.2f s   ratio to cmp %.2f\n", diff, diff / cmp
  printf "vectors check of one file          %.2f s   ratio to cmp %.2f\n", check, check / cmp
  printf "peak memory, diff, 10 MiB / 1 GiB  %.1f / %.1f MiB\n", sk / 1024, bk / 1024
  printf "peak memory, check, 10 MiB / 1 GiB %.1f / %.1f MiB\n", sck / 1024, bck / 1024
}'
