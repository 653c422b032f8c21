#!/usr/bin/env bash
# What adding a kernel changes outside its folder, in lines. A kernel is its folder kernels/NAME
# (with its tests, tests/kernels/NAME) and its line in kernels/KERNELS; everything else of the
# project should follow from that list. Counts the lines of code (neither blank nor only a
# comment) outside those folders that name the kernel (NAME as a word or a part of a name split
# by _: spmv, cosim_spmv, SPMV_TESTBENCH; all of a file named after it), in the files that build
# the project and register its tests: the CMake files and sources outside tests/, bench/, docs/
# and examples/, and tests/CMakeLists.txt. Prints them by file and the figure: its line in
# kernels/KERNELS plus those lines. Then, apart, the same count over the other files (the tests of
# shared code, the projects of one's own under tests/cmake, the benchmarks, CI and the docs), which
# take the kernel as an example and which a kernel added needs none of. Run from anywhere in the
# project.
# usage: bench/kernel_lines.sh [KERNEL [REVISION]]
#   KERNEL    the kernel measured (default spmv, the second kernel: the first is the default of
#             many a tool, and so named where no kernel is chosen)
#   REVISION  the files as that git revision has them, e.g. an older commit for the figure before
#             a change (default: the files of the working tree)
set -euo pipefail
cd "$(dirname "$0")/.."

kernel=${1:-spmv}
revision=${2:-}
if [[ ! $kernel =~ ^[a-z][a-z0-9_]*$ ]]; then
  echo "kernel_lines.sh: '$kernel' is no kernel's name" >&2
  exit 2
fi
if [[ -n $revision ]] && ! git rev-parse --verify --quiet "$revision^{commit}" >/dev/null; then
  echo "kernel_lines.sh: '$revision' is no git revision" >&2
  exit 2
fi

# The project's files, and one file's text, in the working tree or at the revision.
files() {
  if [[ -n $revision ]]; then git ls-tree -r --name-only "$revision"; else git ls-files; fi
}
text_of() {
  if [[ -n $revision ]]; then git show "$revision:$1"; else cat "$1"; fi
}

# Lines of code (not blank, not a comment alone), and those of them that name the kernel.
code_lines() {
  grep -cvE '^\s*($|//|#)' || true
}
names_it() {
  { grep -iE "(^|[^a-z0-9])${kernel}([^a-z0-9]|$)" || true; } | code_lines
}

registered=0
if files | grep -x kernels/KERNELS >/dev/null; then
  registered=$(text_of kernels/KERNELS | grep -cx "\s*${kernel}\s*" || true)
fi

build_total=0 other_total=0
build_lines="" other_lines=""
while IFS= read -r file; do
  case $file in
    kernels/$kernel/* | tests/kernels/$kernel/* | kernels/KERNELS) continue ;;
  esac
  # Only text files: git's list holds the README's pictures too.
  case $file in
    *.png | *.jpg | *.svg | *.gz) continue ;;
  esac
  # A file named after the kernel is the kernel's as a whole.
  if [[ ${file##*/} =~ (^|[^a-z0-9])${kernel}([^a-z0-9]|$) ]]; then
    count=$(text_of "$file" | code_lines) shown="$file (all of it)"
  else
    count=$(text_of "$file" | names_it) shown=$file
  fi
  [[ $count -gt 0 ]] || continue
  line=$(printf '  %-66s %4d' "$shown" "$count")
  case $file in
    tests/CMakeLists.txt) build=1 ;;
    tests/* | bench/* | docs/* | examples/* | .ci/* | *.md) build=0 ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cpp | *.h | *.sv | *.def | *.in | *.gtkw) build=1 ;;
    *) build=0 ;;
  esac
  if [[ $build -eq 1 ]]; then
    build_lines+="$line"$'\n' build_total=$((build_total + count))
  else
    other_lines+="$line"$'\n' other_total=$((other_total + count))
  fi
done < <(files)

echo "adding $kernel${revision:+ (at $revision)}: the lines outside kernels/$kernel/ and tests/kernels/$kernel/"
printf '  %-66s %4d\n' "kernels/KERNELS (its line)" "$registered"
printf '%s' "$build_lines"
printf '%-68s %4d\n' "total" $((registered + build_total))
echo
echo "naming $kernel as an example, not needed to add a kernel (tests of shared code, benchmarks, docs)"
printf '%s' "$other_lines"
printf '%-68s %4d\n' "total" "$other_total"
