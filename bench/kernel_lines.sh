#!/usr/bin/env bash
# What adding a kernel costs, in lines: spmv's declaration and the glue that makes the tools take
# it, apart from what is the kernel itself (its C++ function, its circuit, its stimulus classes,
# its coverage points, its test bench's test case, and in the harness its explanation of a
# differing row and its shrinking steps) and its tests. Prints each file's lines (all, and code:
# neither blank nor only a comment) and the totals. Run from the project folder.
# usage: bench/kernel_lines.sh
set -euo pipefail
cd "$(dirname "$0")/.."

total_all=0 total_code=0
# count LABEL: reads the lines on stdin, prints them and adds them to the totals.
count() {
  local text all code
  text=$(cat)
  all=$(printf '%s' "$text" | grep -c '' || true)
  code=$(printf '%s\n' "$text" | grep -cvE '^\s*($|//|#)' || true)
  printf '%-58s %5d %5d\n' "$1" "$all" "$code"
  total_all=$((total_all + all)) total_code=$((total_code + code))
}

printf '%-58s %5s %5s\n' "glue of spmv" lines code
count "kernels/spmv/spmv.def (the declaration)" < kernels/spmv/spmv.def
# The .def expanded, and the declaration's adapters from kernel_values to the function.
count "kernels/spmv/spmv_compute.h (its expansion, declaration())" < <(
  sed -n '/^namespace spmv_kernel/,/^}  \/\/ namespace spmv_kernel/p; /spmv_declaration()/,$p' \
    kernels/spmv/spmv_compute.h)
count "kernels/spmv/spmv_compute.cpp (the adapters)" < <(sed -n '/^namespace {/,$p' kernels/spmv/spmv_compute.cpp)
for file in kernels/spmv/spmv.h kernels/spmv/spmv.cpp kernels/spmv/support.h kernels/spmv/support.cpp \
            kernels/spmv/CMakeLists.txt driver/spmv_main.cpp; do
  count "$file" < "$file"
done
# The statements that name spmv in files that every kernel shares: each line that names it, and
# the lines after it until its parentheses close.
# The harness's terms of spmv: its n, its words, its page's columns, and the table of them.
count "cosim/spmv_terms.cpp (its words, n and page)" < <(
  sed -n '/^\/\/ The non-zeros of a call/,/^}/p' cosim/spmv_terms.cpp
  sed -n '/^constexpr stimulus_column COLUMNS/,$p' cosim/spmv_terms.cpp)
for file in kernels/registry.cpp kernels/CMakeLists.txt driver/CMakeLists.txt cosim/CMakeLists.txt \
            cosim/kernel_terms.h cosim/kernel_terms.cpp cmake/add_kernel_cosim.cmake; do
  count "$file (its statements about spmv)" < <(
    awk 'tolower($0) ~ /spmv/ { depth = 0; taking = 1 }
         taking { print; depth += gsub(/\(/, "(") - gsub(/\)/, ")"); if (depth <= 0) taking = 0 }' "$file")
done
printf '%-58s %5d %5d\n' "total" "$total_all" "$total_code"

echo
total_all=0 total_code=0
printf '%-58s %5s %5s\n' "the kernel itself, not counted above" lines code
count "kernels/spmv/spmv_compute.cpp (the function, its limits)" < <(sed -n '1,/^namespace {/p' kernels/spmv/spmv_compute.cpp)
for file in kernels/spmv/stimuli.h kernels/spmv/stimuli.cpp kernels/spmv/coverage.h kernels/spmv/coverage.cpp \
            kernels/spmv/test_case.h kernels/spmv/test_case.cpp kernels/spmv/spmv_core.sv; do
  count "$file" < "$file"
done
count "cosim/spmv_terms.cpp (a row's explanation, shrinking)" < <(
  sed -n '/^\/\/ "transaction 3, row 12/,/^constexpr stimulus_column COLUMNS/p' cosim/spmv_terms.cpp | sed '$d')
printf '%-58s %5d %5d\n' "total" "$total_all" "$total_code"
