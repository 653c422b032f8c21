#!/usr/bin/env bash
# Edit to verdict: the seconds from an edit of a circuit to the harness's verdict on it, wall and
# CPU (user + system of everything that ran), with ccache off so that every compile is real, best
# of ROUNDS (3), at -j N for each N of JOBS (default: every core, then 2):
#   - the project's circuit: a line appended to kernels/histogram/histogram_core.sv (a comment,
#     taken back afterwards), then `cmake --build BUILD --target demo`, which reconfigures, builds
#     the two harnesses of that circuit that the demo runs (cosim and cosim_broken) and runs it;
#   - a user's circuit through find_package: BUILD installed into a temporary prefix,
#     examples/history copied into a project of its own and built there; then the same edit of its
#     circuit, its harness rebuilt, one call recorded with record_stimuli and the harness's verdict;
#   - the baselines, in the same run: each of the two builds from nothing (`clean` of the
#     project's cosim/ folder, which holds the harness and every circuit, and of the user's
#     project), then the same steps.
# BUILD must be built (Unix Makefiles, as setup.sh configures it); it is left built again.
# usage: [JOBS="8 2"] [ROUNDS=3] bench/edit_to_verdict.sh [BUILD_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
read -r -a jobs <<<"${JOBS:-$(nproc) 2}"
rounds=${ROUNDS:-3}
for tool in driver/record_stimuli cosim/cosim cosim/cosim_broken; do
  [[ -x $build/$tool ]] || { echo "edit_to_verdict: $build/$tool is missing (build first)" >&2; exit 2; }
done
grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$build/CMakeCache.txt" ||
  { echo "edit_to_verdict: $build is not a Unix Makefiles build" >&2; exit 2; }
export CCACHE_DISABLE=1

work=$(mktemp -d)
circuit=$source_dir/kernels/histogram/histogram_core.sv
cp -p "$circuit" "$work/histogram_core.sv"
restore() {
  cp -p "$work/histogram_core.sv" "$circuit"
  rm -rf "$work"
}
trap restore EXIT

# timed FILE COMMAND...: runs it (a function of this script), its output to $work/log, and
# appends "wall cpu" to FILE.
timed() {
  local into=$1 TIMEFORMAT='%R %U %S' t
  shift
  if ! t=$( { time "$@" >"$work/log" 2>&1; } 2>&1); then
    cat "$work/log" >&2
    echo "edit_to_verdict: failed: $*" >&2
    exit 1
  fi
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' <<<"$t" >>"$into"
}
# best FILE: "wall / cpu" of the round with the least wall time.
best() { sort -n "$1" | head -n 1 | awk '{ printf "%6.2f / %6.2f", $1, $2 }'; }
edit() { echo "// edit $RANDOM" >>"$1"; }

# The project's circuit: edit, rebuild, demo.
project_edit() {
  edit "$circuit"
  cmake --build "$build" -j "$1" --target demo
}
project_scratch() {
  cmake --build "$build/cosim" --target clean
  cmake --build "$build" -j "$1" --target demo
}

# A user's circuit through find_package.
prefix="$work/prefix"
own="$work/own"
cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
mkdir -p "$own/run/work" "$own/run/INPUT_VECTORS" "$own/run/C_OUT"
cp "$source_dir/examples/history/CMakeLists.txt" "$source_dir/examples/history/histogram_history.sv" "$own/"
cmake -S "$own" -B "$own/build" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_TESTING=OFF >"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
cmake --build "$own/build" -j "${jobs[0]}" --target cosim_history >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
user_verdict() {
  rm -rf "$own/run/INPUT_VECTORS"/* "$own/run/C_OUT"/* "$own/run/RTL_OUT"
  (cd "$own/run/work" && "$prefix/bin/record_stimuli" consecutive_bins 1 && "$own/build/cosim_history")
}
user_edit() {
  edit "$own/histogram_history.sv"
  cmake --build "$own/build" -j "$1" --target cosim_history
  user_verdict
}
user_scratch() {
  cmake --build "$own/build" --target clean
  cmake --build "$own/build" -j "$1" --target cosim_history
  user_verdict
}

printf 'edit to verdict: wall / CPU seconds, best of %s, ccache off, on %s cores\n' "$rounds" "$(nproc)"
printf '%-52s' ""
for j in "${jobs[@]}"; do printf '  %-15s' "-j $j"; done
printf '\n'
for step in project_edit project_scratch user_edit user_scratch; do
  case $step in
    project_edit) label="project's circuit: edit, rebuild, demo" ;;
    project_scratch) label="  baseline: cosim/ built from nothing, demo" ;;
    user_edit) label="user's circuit (find_package): edit, rebuild, run" ;;
    user_scratch) label="  baseline: its project built from nothing, run" ;;
  esac
  printf '%-52s' "$label"
  for j in "${jobs[@]}"; do
    : >"$work/rounds"
    for ((r = 0; r < rounds; ++r)); do
      timed "$work/rounds" "$step" "$j"
    done
    printf '  %-15s' "$(best "$work/rounds")"
  done
  printf '\n'
done
# Leaves the project's build as it was: the circuit back, and everything built from it again
# (the baseline cleaned the harnesses' folder).
cp -p "$work/histogram_core.sv" "$circuit"
touch "$circuit"
cmake --build "$build" -j "${jobs[0]}" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
