#!/usr/bin/env bash
# kernel_counterexample on hostile traces of SIZE bytes (512 MiB unless given), each streamed
# through a pipe (nothing written to disk) and read under a 64 MiB address-space limit: its exit
# status, stderr, peak memory and time for each. Every one must end with status 1 and one line.
# usage: bench/counterexample_bench.sh [BUILD_DIR] [SIZE]
set -euo pipefail
build=${1:-build}
size=${2:-$((512 << 20))}
tool=$build/formal/kernel_counterexample
for program in "$tool" /usr/bin/time; do
  [[ -x $program ]] || { echo "counterexample_bench: $program is missing (build first)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | what comes before | the bytes repeated to SIZE | what comes after
wrapper='$scope module kernel_formal $end\n'
cases=(
  "a huge identifier|$wrapper\$var wire 32 |!| n \$end\n"
  "a huge value of an input|$wrapper\$var wire 32 n3 n \$end\n#0\nb|1| n3\n"
  "no whitespace|||"
  "endless scopes||\$scope module m \$end\n|"
  "a huge width|$wrapper\$var wire 99999999999 n3 n \$end\nb|1| n3\n"
)
echo "kernel_counterexample on hostile traces of $size bytes through a pipe, under a 64 MiB address-space limit"
for entry in "${cases[@]}"; do
  IFS='|' read -r name before repeated after <<<"$entry"
  [[ -n $repeated ]] || repeated=b
  status=0
  { printf "$before"; yes "$(printf "$repeated")" | tr -d '\n' | head -c "$size"; printf "$after"; } |
    /usr/bin/time -f '%M %e' -o "$work/time" \
      bash -c 'ulimit -v 65536 && exec "$0" "$@"' "$tool" /dev/stdin "$work/set" 2>"$work/err" || status=$?
  read -r kib seconds < <(tail -n 1 "$work/time") || true
  lines=$(wc -l <"$work/err")
  printf '%-26s exit %s, %s line(s) on stderr, peak %s KiB, %s s: %s\n' "$name" "$status" "$lines" "$kib" \
    "$seconds" "$(head -c 160 "$work/err" | head -n 1)"
  [[ $status == 1 && $lines == 1 ]] || { echo "counterexample_bench: expected status 1 and one line" >&2; exit 1; }
done
