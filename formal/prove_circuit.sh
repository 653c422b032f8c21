#!/usr/bin/env bash
# Bounded proof, with yosys and yosys-smtbmc (z3), that a circuit of the kernel interface computes
# the kernel for every input of one call at SAMPLE_COUNT = 8, in the wrapper kernel_formal.sv that
# stands beside this script. A failed proof's trace becomes a vector set that the harness runs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<'EOF'
usage: prove_circuit.sh --top MODULE --read-latency K [options] WORK_DIR SOURCE...
Proves by bounded model checking that MODULE (a circuit of the kernel interface with a
SAMPLE_COUNT parameter) computes the kernel for every input of one call at SAMPLE_COUNT = 8.
  --top MODULE                 the circuit's top module
  --read-latency K             its memory read latency, 1 to 8 (set on its READ_LATENCY, if any)
  --depth D                    cycles to prove (default 8 * (2K + 1) + 2K + 7: a sample at a time)
  --parameter NAME=VALUE       a parameter of the top module, VALUE a number or a plain string
                               (repeatable)
  --counterexample-tool PROG   kernel_counterexample, to turn a failure into a vector set
  --harness PROG               the circuit's harness, run on that vector set
  --expect-counterexample      succeed only when the proof fails and the harness fails too
  --time-limit SECONDS         stop after that long (default 600)
WORK_DIR is created (or must be empty, or one this script made before: it then replaces only
its own files). Exit status: 0 proven (or the expected counterexample), 1 not proven (a
counterexample, or the time limit), 2 a bad command line, a circuit that cannot be read or a
file of WORK_DIR that cannot be written, 77 yosys, yosys-smtbmc or z3 missing (the proof is
skipped).
EOF
}
bad_usage() {
  echo "prove: $1 (prove_circuit.sh without arguments shows its usage)" >&2
  exit 2
}
# Says which of the files (in the work folder) that a tool wrote grew to the file size limit, and
# so could not be written whole (the tool ended by the limit's signal, or, where it is ignored,
# its writes failing), and ends the proof with status 2; nothing when none did.
unwritten() {
  local limit file named=
  limit=$(ulimit -f)
  [[ $limit == unlimited ]] && return 0
  for file in "$@"; do
    if [[ -f $work/$file ]] && (($(stat -c %s -- "$work/$file") >= limit * 1024)); then
      named+="${named:+, }$work/$file"
    fi
  done
  [[ -n $named ]] || return 0
  echo "prove: cannot write $named: File too large" >&2
  exit 2
}

top= latency= depth= harness= tool= expect= time_limit=600
parameters=()
(($#)) || { usage >&2; exit 2; }
while (($#)); do
  case $1 in
    --top|--read-latency|--depth|--parameter|--harness|--counterexample-tool|--time-limit)
      (($# >= 2)) && [[ -n $2 ]] || bad_usage "$1 needs a value"
      case $1 in
        --top) top=$2 ;;
        --read-latency) latency=$2 ;;
        --depth) depth=$2 ;;
        --parameter) parameters+=("$2") ;;
        --harness) harness=$2 ;;
        --counterexample-tool) tool=$2 ;;
        --time-limit) time_limit=$2 ;;
      esac
      shift 2 ;;
    --expect-counterexample) expect=1; shift ;;
    -h|--help) usage; exit 0 ;;
    --) shift; break ;;
    -*) bad_usage "unknown option $1" ;;
    *) break ;;
  esac
done
(($# >= 2)) || bad_usage "WORK_DIR and at least one SOURCE are needed"
work=$1; shift
sources=()
for source in "$@"; do
  [[ -f $source ]] || bad_usage "no source file $source"
  [[ $source == /* ]] || source=$PWD/$source
  sources+=("$source")
done
[[ $top =~ ^[A-Za-z_][A-Za-z0-9_$]*$ ]] || bad_usage "--top needs a module name, not '$top'"
[[ $latency =~ ^[1-8]$ ]] || bad_usage "--read-latency must be 1 to 8, not '$latency'"
[[ -z $depth ]] && depth=$((8 * (2 * latency + 1) + 2 * latency + 7))
[[ $depth =~ ^[0-9]+$ ]] && ((depth >= 6 && depth <= 250)) || bad_usage "--depth must be 6 to 250, not '$depth'"
[[ $time_limit =~ ^[1-9][0-9]*$ ]] || bad_usage "--time-limit must be a whole number of seconds, not '$time_limit'"
for parameter in ${parameters[@]+"${parameters[@]}"}; do
  [[ $parameter =~ ^[A-Za-z_][A-Za-z0-9_]*=[^[:space:]]+$ ]] || bad_usage "--parameter needs NAME=VALUE, not '$parameter'"
  # The value goes into yosys's commands: a number or a plain string, never more commands.
  [[ ${parameter#*=} =~ ^([A-Za-z0-9_\'.+-]+|\"[A-Za-z0-9_.+-]*\")$ ]] ||
    bad_usage "--parameter ${parameter%%=*} needs a number or a plain string (letters, digits, _ ' . + -), not '${parameter#*=}'"
done

# The work folder: never one that holds anything this script did not write.
marker=.kernel-proof
links=sources
own_files=(yosys.log parameters.log design.smt2 smtbmc.log depths.tsv counterexample.vcd counterexample "$links"
           "$marker")
if [[ -e $work || -L $work ]]; then
  [[ -d $work && ! -L $work ]] || bad_usage "$work is not a folder"
  if [[ ! -e $work/$marker ]] && [[ -n $(ls -A -- "$work") ]]; then
    bad_usage "$work holds files that this proof did not write: give an empty or new folder"
  fi
  # rm follows no link: the sources' links go, never what they name.
  for file in "${own_files[@]}"; do rm -rf -- "${work:?}/$file"; done
else
  mkdir -p -- "$work" || exit 2
fi
: >"$work/$marker"

# yosys reads its commands as words split at spaces and ';': a path in them could be cut, or run
# as a command. So yosys runs in the work folder and names every file by a path of its own there:
# WORK/sources/I links to the folder of source I (an `include beside it is found), the file itself
# is linked when its name is not plain, and WORK/sources/kernel_formal.sv links to the wrapper.
mkdir -- "$work/$links" || exit 2
files=() folders=()
for i in "${!sources[@]}"; do
  folder=${sources[i]%/*}
  folders+=("${folder:-/}")
  name=${sources[i]##*/}
  ln -s -- "${folder:-/}" "$work/$links/$i" || exit 2
  if [[ $name =~ ^[A-Za-z0-9_.+-]+$ ]]; then
    files+=("$links/$i/$name")
  else
    ln -s -- "${sources[i]}" "$work/$links/$i.sv" || exit 2
    files+=("$links/$i.sv")
  fi
done
ln -s -- "$here/kernel_formal.sv" "$work/$links/kernel_formal.sv" || exit 2
# yosys's lines with the real paths in place of the links.
real_paths() {
  local line i
  while IFS= read -r line; do
    for i in "${!sources[@]}"; do
      line=${line//"$links/$i.sv"/"${sources[i]}"}
      line=${line//"$links/$i/"/"${folders[i]%/}/"}
    done
    printf '%s\n' "${line//"$links/kernel_formal.sv"/"$here/kernel_formal.sv"}"
  done
}

for program in yosys yosys-smtbmc z3; do
  command -v "$program" >/dev/null || { echo "prove: $program not found: the proof is skipped"; exit 77; }
done

# Which of SAMPLE_COUNT and READ_LATENCY the top module takes.
status=0
(cd -- "$work" && yosys -q -l parameters.log -p "read_verilog -formal -sv ${files[*]}; chparam -list $top") \
  >/dev/null 2>&1 || status=$?
unwritten parameters.log
if ((status != 0)); then
  echo "prove: yosys cannot read the circuit:" >&2
  grep -m 5 -i error "$work/parameters.log" | real_paths >&2
  exit 2
fi
if grep -q "Selection \"$top\" did not match any module" "$work/parameters.log"; then
  echo "prove: no module $top in ${sources[*]}" >&2
  exit 2
fi
declared=$(sed -n "/^$top:\$/,/^[^ ]/p" "$work/parameters.log" | sed -n 's/^  //p')
has() { grep -qx "$1" <<<"$declared"; }
has SAMPLE_COUNT || { echo "prove: $top has no parameter SAMPLE_COUNT: the proof elaborates it with 8 samples" >&2; exit 2; }
settings="chparam -set SAMPLE_COUNT 8 $top;"
has READ_LATENCY && settings+=" chparam -set READ_LATENCY $latency $top;"
for parameter in ${parameters[@]+"${parameters[@]}"}; do
  has "${parameter%%=*}" || { echo "prove: $top has no parameter ${parameter%%=*}" >&2; exit 2; }
  settings+=" chparam -set ${parameter%%=*} ${parameter#*=} $top;"
done

status=0
(cd -- "$work" && yosys -q -l yosys.log -p "
    read_verilog -formal -sv -DKERNEL_FORMAL_TOP=$top ${files[*]} $links/kernel_formal.sv
    $settings
    chparam -set READ_LATENCY $latency -set DEPTH $depth kernel_formal
    prep -flatten -top kernel_formal
    async2sync
    dffunmap
    write_smt2 -wires design.smt2") >/dev/null 2>&1 || status=$?
unwritten yosys.log design.smt2
if ((status != 0)); then
  echo "prove: yosys cannot elaborate $top in the proof's wrapper (the kernel interface's ports?):" >&2
  grep -m 5 -i error "$work/yosys.log" | real_paths >&2
  exit 2
fi

# The proof, one depth after another; each depth's time is printed as it ends, so that a proof
# that takes too long shows where the time goes.
echo "prove: $top, read latency $latency, depth $depth (time limit ${time_limit} s)"
begin=$EPOCHREALTIME
printf 'depth\tseconds\n' >"$work/depths.tsv"
step= step_began= reached=-1
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$work/smtbmc.log"
  now=$EPOCHREALTIME
  if [[ -n $step ]] && [[ $line == *"Checking assertions in step"* || $line == *"Status:"* || $line == *"BMC failed"* ]]; then
    seconds=$(awk -v a="$step_began" -v b="$now" 'BEGIN { printf "%.2f", b - a }')
    printf '%s\t%s\n' "$step" "$seconds" >>"$work/depths.tsv"
    echo "prove: depth $((step + 1)) of $depth: $seconds s"
    reached=$step step=
  fi
  if [[ $line =~ Checking\ assertions\ in\ step\ ([0-9]+) ]]; then
    step=${BASH_REMATCH[1]} step_began=$now
  fi
done < <(timeout --kill-after=5 "$time_limit" yosys-smtbmc -s z3 --noprogress -t "$depth" \
           --dump-vcd "$work/counterexample.vcd" "$work/design.smt2" 2>&1; echo "exit status $?")
total=$(awk -v a="$begin" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
status=$(sed -n 's/^exit status //p' "$work/smtbmc.log")
unwritten smtbmc.log depths.tsv counterexample.vcd

if grep -q "Status: PASSED" "$work/smtbmc.log" && [[ $status == 0 ]]; then
  if [[ -n $expect ]]; then
    echo "prove: $top was expected to fail, and it is equal to the kernel for every input" >&2
    exit 1
  fi
  echo "prove: $top computes the kernel for every input of one call (SAMPLE_COUNT 8, read latency" \
       "$latency, $depth cycles, z3) in $total s"
  exit 0
fi
# 124: stopped by the limit's SIGTERM; 137: yosys-smtbmc caught that and hung (it can, with its
# solver gone and a reader thread left), so the SIGKILL that follows ended it.
if [[ $status == 124 || $status == 137 ]]; then
  echo "prove: $top: stopped at the time limit of $time_limit s, after $((reached + 1)) of $depth depths" \
       "(each depth's time above; $work/depths.tsv): give more time, or a smaller --depth if calls are shorter" >&2
  exit 1
fi
if ! grep -q "Assert failed" "$work/smtbmc.log"; then
  echo "prove: yosys-smtbmc ended without a verdict (exit status $status); see $work/smtbmc.log" >&2
  tail -n 5 "$work/smtbmc.log" >&2
  exit 2
fi

failed=$(sed -n 's/.*Assert failed in \([^ ]*\) *//p' "$work/smtbmc.log" | sort -u | tr '\n' ' ')
echo "prove: $top: counterexample after $((reached + 1)) cycles, failing ${failed% }; trace in $work/counterexample.vcd"
if grep -q "done_in_time" <<<"$failed"; then
  echo "prove: done did not come within $depth cycles: a longer call needs a larger --depth"
fi
harness_status=
if [[ -z $tool ]]; then
  echo "prove: no kernel_counterexample given: no vector set made"
elif "$tool" -- "$work/counterexample.vcd" "$work/counterexample"; then
  set_dir=$work/counterexample
  if [[ -n $harness ]]; then
    echo "prove: the harness on the counterexample:"
    printf '  %q --inputs %q --expected %q --output %q\n' "$harness" "$set_dir/INPUT_VECTORS" "$set_dir/C_OUT" \
      "$set_dir/RTL_OUT"
    "$harness" --inputs="$set_dir/INPUT_VECTORS" --expected="$set_dir/C_OUT" --output="$set_dir/RTL_OUT"
    harness_status=$?
    if ((harness_status == 0)); then
      echo "prove: the harness finds the circuit equal on it: the fault needs what the harness draws" \
           "at random (read data outside its cycle, i_n outside start, registers before reset)," \
           "or a call longer than the proof's depth; the trace shows it"
    fi
  else
    printf "prove: run the circuit's harness on it with --inputs %q --expected %q\n" "$set_dir/INPUT_VECTORS" \
      "$set_dir/C_OUT"
  fi
fi
if [[ -n $expect ]]; then
  if [[ -n $harness && $harness_status != 1 ]]; then
    echo "prove: $top fails as expected, but the harness did not fail on the counterexample (exit $harness_status)" >&2
    exit 1
  fi
  echo "prove: $top fails as expected"
  exit 0
fi
exit 1
