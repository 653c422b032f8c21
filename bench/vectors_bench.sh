#!/usr/bin/env bash
# Speed and memory of the vectors tool on large files, against cat, cmp and diff -q on the same
# files in the same run, with the machine's core count. CI does not run it.
# usage: bench/vectors_bench.sh [BUILD_DIR] [WORK_DIR]
# Writes about 6.1 GiB of vector files into WORK_DIR (default: a new temporary directory, removed
# afterwards): int32 files, and files of doubles, one of them within 4 ulp of the other at almost
# every value (diff under --ulp 4 then reads both whole and finds them equal), and one named as
# gemm's output (4096 values a transaction), which check reads as that port's file.
set -euo pipefail
build=${1:-build}
work=${2:-}
vectors="$build/vectors/vectors"
make_file="$build/bench/make_vector_file"
for tool in "$vectors" "$make_file" /usr/bin/time cmp diff cat; do
  [[ -x $tool ]] || command -v "$tool" >/dev/null || { echo "vectors_bench: $tool is missing (build first)" >&2; exit 2; }
done
if [[ -n $work ]]; then
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

"$make_file" "$work/big.dat" $((1024 * 1024 * 1024))
cp "$work/big.dat" "$work/big_copy.dat"
"$make_file" "$work/small.dat" $((10 * 1024 * 1024))
cp "$work/small.dat" "$work/small_copy.dat"
"$make_file" "$work/doubles.dat" $((1024 * 1024 * 1024)) double
cp "$work/doubles.dat" "$work/doubles_copy.dat"
"$make_file" "$work/doubles_near.dat" $((1024 * 1024 * 1024)) double 4
"$make_file" "$work/output_prod.dat" $((1024 * 1024 * 1024)) double 0 4096
sync  # no write-back of the new files during the timings

# Wall time in seconds of one run of a command, which must exit 0.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null || { echo "vectors_bench: failed: $*" >&2; exit 1; }
  local stop=$EPOCHREALTIME
  awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.6f\n", b - a }'
}
peak_kib() {
  /usr/bin/time -f '%M' "$@" >/dev/null 2>"$work/time" || { echo "vectors_bench: failed: $*" >&2; exit 1; }
  tail -n 1 "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The machine is shared: each round times the anchors and the tool back to back, and the figures
# are the medians over the rounds of the times and of the ratios within a round.
rounds=7
: >"$work/rounds"
for _ in $(seq "$rounds"); do
  a=$(seconds cat "$work/big.dat")
  k=$(seconds "$vectors" check "$work/big.dat")
  c=$(seconds cmp "$work/big.dat" "$work/big_copy.dat")
  q=$(seconds diff -q "$work/big.dat" "$work/big_copy.dat")
  d=$(seconds "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
  da=$(seconds cat "$work/doubles.dat")
  dk=$(seconds "$vectors" check --type double "$work/doubles.dat")
  dc=$(seconds cmp "$work/doubles.dat" "$work/doubles_copy.dat")
  du=$(seconds "$vectors" diff --type double --ulp 4 "$work/doubles.dat" "$work/doubles_near.dat")
  pa=$(seconds cat "$work/output_prod.dat")
  pk=$(seconds "$vectors" check "$work/output_prod.dat")
  echo "$a $k $c $q $d $da $dk $dc $du $pa $pk" >>"$work/rounds"
done
column() { awk -v c="$1" '{ print $c }' "$work/rounds" | median; }
ratio() { awk -v a="$1" -v b="$2" '{ print ($b > 0 ? $a / $b : 0) }' "$work/rounds" | median; }

size=$(stat -c %s "$work/big.dat")
small_kib=$(peak_kib "$vectors" diff "$work/small.dat" "$work/small_copy.dat")
big_kib=$(peak_kib "$vectors" diff "$work/big.dat" "$work/big_copy.dat")
small_check_kib=$(peak_kib "$vectors" check "$work/small.dat")
big_check_kib=$(peak_kib "$vectors" check "$work/big.dat")
tolerant_kib=$(peak_kib "$vectors" diff --type double --ulp 4 "$work/doubles.dat" "$work/doubles_near.dat")

awk -v size="$size" -v rounds="$rounds" -v cores="$(nproc)" \
    -v cat_s="$(column 1)" -v check_s="$(column 2)" -v cmp_s="$(column 3)" -v q_s="$(column 4)" -v diff_s="$(column 5)" \
    -v check_cat="$(ratio 1 2)" -v diff_cmp="$(ratio 5 3)" -v diff_q="$(ratio 5 4)" \
    -v dcat_s="$(column 6)" -v dcheck_s="$(column 7)" -v dcmp_s="$(column 8)" -v dulp_s="$(column 9)" \
    -v dcheck_cat="$(ratio 6 7)" -v dulp_cmp="$(ratio 9 8)" -v dsize="$(stat -c %s "$work/doubles.dat")" \
    -v pcat_s="$(column 10)" -v pcheck_s="$(column 11)" -v pcheck_cat="$(ratio 10 11)" \
    -v sk="$small_kib" -v bk="$big_kib" -v sck="$small_check_kib" -v bck="$big_check_kib" -v tk="$tolerant_kib" 'BEGIN {
  printf "cores %d; file size %.2f GiB; medians of %d interleaved rounds (times in s, wall clock)\n", cores, size / 2^30, rounds
  printf "cat > /dev/null                    %.2f\n", cat_s
  printf "vectors check                      %.2f   throughput over that of cat %.2f (goal >= 0.5)\n", check_s, check_cat
  printf "cmp of identical files             %.2f\n", cmp_s
  printf "diff -q of identical files         %.2f\n", q_s
  printf "vectors diff of identical files    %.2f   time over cmp %.2f (goal <= 0.5), / diff -q %.2f (goal <= 1)\n", diff_s, diff_cmp, diff_q
  printf "peak memory, diff, 10 MiB / 1 GiB  %.1f / %.1f MiB (bound 32)\n", sk / 1024, bk / 1024
  printf "peak memory, check, 10 MiB / 1 GiB %.1f / %.1f MiB (bound 32)\n", sck / 1024, bck / 1024
  printf "doubles, file size %.2f GiB\n", dsize / 2^30
  printf "cat > /dev/null                    %.2f\n", dcat_s
  printf "vectors check --type double        %.2f   throughput over that of cat %.2f (goal >= 1)\n", dcheck_s, dcheck_cat
  printf "cmp of identical files             %.2f\n", dcmp_s
  printf "vectors diff --ulp 4, within 4 ulp %.2f   time over cmp %.2f (goal <= 1)\n", dulp_s, dulp_cmp
  printf "peak memory, diff --ulp 4, 1 GiB   %.1f MiB (bound 32)\n", tk / 1024
  printf "cat of output_prod.dat (gemm)      %.2f\n", pcat_s
  printf "vectors check output_prod.dat      %.2f   throughput over that of cat %.2f (goal >= 1)\n", pcheck_s, pcheck_cat
}'
