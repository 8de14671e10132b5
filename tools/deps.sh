#!/usr/bin/env bash
# Makes sure the Debian packages are installed that building and running the program needs; with
# --tests also those the tests need, with --bench those the benchmarks need, and any packages named
# as arguments (`make fuzz` names its compiler and tools).
#   tools/deps.sh                  the program (make run, make package)
#   tools/deps.sh --tests          and the tests (make test)
set -euo pipefail
# Building the program and its module: libcups, libpq and cairo only for their headers (the program
# loads the libraries when it first needs them), DejaVu Sans Mono for rendered pages.
need=(g++ cmake ninja-build pkg-config libsqlite3-dev libcups2-dev libpq-dev libcairo2-dev fonts-dejavu-core)
# The tests: GoogleTest, the real program in tmux, an IPP printer (ippeveprinter, with a system bus),
# a throwaway PostgreSQL cluster (initdb, run as another user with setpriv), PDF read back, the
# sqlite3 tool, groff for the manual page.
tests=(libgtest-dev libgmock-dev tmux cups-ipp-utils dbus-daemon postgresql util-linux poppler-utils sqlite3
       groff-base)
bench=(libbenchmark-dev libncurses-dev)
for arg in "$@"; do
  case "$arg" in
    --tests) need+=("${tests[@]}") ;;
    --bench) need+=("${tests[@]}" "${bench[@]}") ;;
    *) need+=("$arg") ;;
  esac
done
missing=()
for p in "${need[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" </dev/null
fi
