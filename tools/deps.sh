#!/usr/bin/env bash
# Makes sure the packages the build and the tests need are installed (Debian names), and those named
# as arguments (`make fuzz` names its compiler and tools).
set -euo pipefail
need=(g++ cmake ninja-build pkg-config libsqlite3-dev sqlite3 libgtest-dev libgmock-dev libbenchmark-dev
      libncurses-dev tmux libcups2-dev cups-ipp-utils dbus-daemon libpq-dev postgresql util-linux
      libcairo2-dev fonts-dejavu-core poppler-utils)
missing=()
for p in "${need[@]}" "$@"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" </dev/null
fi
