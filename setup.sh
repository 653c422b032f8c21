#!/usr/bin/env bash
# Set-up on a Debian machine, from the project folder, in one command each:
#   ./setup.sh bench          installs what the build needs, builds and runs the test bench
#   ./setup.sh test           installs what the tests need, builds everything and runs the tests
#   ./setup.sh packages SET   installs the packages of SET (bench, test or ci; packages.txt)
# Packages already installed are left alone: apt-get (update, then install) runs only for missing
# ones, as root or through sudo. The build goes to build/, on every core.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: ./setup.sh bench | test | packages bench|test|ci" >&2
  exit 2
}

# The packages of a set and of the sets before it, in the order of packages.txt.
packages_of() {
  local wanted=$1 set
  local sets=(bench test ci)
  for set in "${sets[@]}"; do
    awk -v set="$set" '!/^#/ && $2 == set { print $1 }' packages.txt
    [[ $set == "$wanted" ]] && return 0
  done
  usage
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

install_packages() {
  local wanted package
  wanted=$(packages_of "$1")
  local missing=()
  for package in $wanted; do
    installed "$package" || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  local as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "setup: run as root to install ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

jobs=$(nproc)
case "${1:-}" in
  bench)
    (($# == 1)) || usage
    install_packages bench
    # GoogleTest is not among the test bench's packages: without it, the build leaves out the tests.
    testing=OFF
    installed libgtest-dev && testing=ON
    cmake -S . -B build -DBUILD_TESTING=$testing
    cmake --build build -j "$jobs" --target run
    ;;
  test)
    (($# == 1)) || usage
    install_packages test
    cmake -S . -B build -DBUILD_TESTING=ON
    cmake --build build -j "$jobs"
    ctest --test-dir build -j "$jobs" --output-on-failure
    ;;
  packages)
    (($# == 2)) || usage
    install_packages "$2"
    ;;
  *)
    usage
    ;;
esac
