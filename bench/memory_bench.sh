#!/usr/bin/env bash
# Peak memory of the vectors tool on adversarial inputs, against the bound of 32 MiB and against
# cmp on the same files in the same run.
# usage: bench/memory_bench.sh [BUILD_DIR] [WORK_DIR]
# Writes about 1.6 GiB of vector files into WORK_DIR (default: a new temporary directory, removed
# afterwards).
set -euo pipefail
build=${1:-build}
work=${2:-}
vectors="$build/vectors/vectors"
for tool in "$vectors" /usr/bin/time python3 cmp; do
  [[ -x $tool ]] || command -v "$tool" >/dev/null || { echo "memory_bench: $tool is missing (build first)" >&2; exit 2; }
done
if [[ -n $work ]]; then
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# The files, each pair differing somewhere so that both files are read whole:
#   mixed      rounds of one 16384-value transaction and 1023 one-value ones (every read-ahead
#              slot can come to hold a large transaction's capacity)
#   long       one transaction of 499999 values, just under the tools' limit
#   too_long   one transaction of 5000000 values, refused as a size the tools do not handle
#   many       2000 transactions of 1000 values, every value different: 2 million differences
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def transaction(number, values):
    return "[[transaction]] %d\n%s[[/transaction]]\n" % (number, "".join("0x%08x\n" % v for v in values))
def write(name, *parts):
    with open(os.path.join(work, name), "w") as f:
        for part, times in parts:
            for _ in range(times):
                f.write(part)
big, tiny = transaction(0, range(16384)), transaction(1, [5])
block = big + tiny * 1023
write("mixed_e.dat", (block, 3000))
write("mixed_a.dat", (block, 2999), (big + tiny * 1022, 1), (transaction(1, [6]), 1))
write("long_e.dat", (transaction(0, range(499999)), 1))
write("long_a.dat", (transaction(0, list(range(499998)) + [7]), 1))
write("too_long_e.dat", (transaction(0, range(5000000)), 1))
write("too_long_a.dat", (transaction(0, list(range(4999999)) + [0]), 1))
os.makedirs(os.path.join(work, "E"))
os.makedirs(os.path.join(work, "A"))
write("E/many.dat", *[(transaction(t, range(t, t + 1000)), 1) for t in range(2000)])
write("A/many.dat", *[(transaction(t, range(t + 1, t + 1001)), 1) for t in range(2000)])
PY
# Peak resident memory in KiB of a command, whose exit status must be the one given.
peak_kib() {
  local want=$1
  shift
  local status=0
  /usr/bin/time -f '%M' "$@" >/dev/null 2>"$work/time" || status=$?
  if ((status != want)); then
    echo "memory_bench: exit $status, not $want: $*" >&2
    cat "$work/time" >&2
    exit 1
  fi
  tail -n 1 "$work/time"
}

printf '%-44s %10s %10s %8s\n' "case" "vectors" "cmp" "bound"
row() {
  local name=$1 want=$2 e=$3 a=$4
  shift 4
  local v c
  v=$(peak_kib "$want" "$vectors" "$@")
  c=$(peak_kib 1 cmp "$e" "$a")
  awk -v n="$name" -v v="$v" -v c="$c" 'BEGIN {
    printf "%-44s %7.1f MiB %6.1f MiB %5s\n", n, v / 1024, c / 1024, (v <= 32 * 1024 ? "under" : "OVER")
  }'
}
w=$work
row "diff, mixed sizes ($(du -m "$w/mixed_e.dat" | cut -f1) MiB)" 1 "$w/mixed_e.dat" "$w/mixed_a.dat" \
  diff "$w/mixed_e.dat" "$w/mixed_a.dat"
row "diff, one 499999-value transaction" 1 "$w/long_e.dat" "$w/long_a.dat" diff "$w/long_e.dat" "$w/long_a.dat"
row "diff, one 5000000-value transaction (refused)" 2 "$w/too_long_e.dat" "$w/too_long_a.dat" \
  diff "$w/too_long_e.dat" "$w/too_long_a.dat"
row "dump, one 5000000-value transaction (refused)" 2 "$w/too_long_e.dat" "$w/too_long_a.dat" \
  dump "$w/too_long_e.dat"
row "check, mixed sizes" 0 "$w/mixed_e.dat" "$w/mixed_a.dat" check "$w/mixed_e.dat"
row "compare --all, 2000000 differences" 1 "$w/E/many.dat" "$w/A/many.dat" compare --all "$w/E" "$w/A"
row "compare --all --junit, 2000000 differences" 1 "$w/E/many.dat" "$w/A/many.dat" \
  compare --all --junit "$w/report.xml" "$w/E" "$w/A"
