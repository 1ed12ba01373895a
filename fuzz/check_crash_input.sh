#!/usr/bin/env bash
# Checks that the mutation driver saves the input that killed a run.
# Usage: check_crash_input.sh PROBE MODE...
# Each MODE is a first byte of fuzz/crash_probe.cpp. The probe runs in a fresh
# folder on one input starting with it; the run must fail and leave
# "crash-input" holding exactly that input ('m': a mutant that fails again).
set -u
probe=$(realpath "$1")
shift
folder=$(mktemp -d "${TMPDIR:-/tmp}/cavelo-crash-input-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"
failures=0
fail() { echo "$1"; failures=$((failures + 1)); }

for mode in "$@"; do
  rm -f seed crash-input
  # Bytes that a text write would change: a zero, a high byte, a line end.
  if [ "$mode" = m ]; then printf 'm' > seed; else printf '%s\000\377\r\n tail' "$mode" > seed; fi
  echo "left from an earlier run" > crash-input
  if "$probe" --seconds=20 seed > log 2>&1; then
    fail "$mode: the run did not fail"
  elif [ ! -f crash-input ]; then
    fail "$mode: no crash-input"
  elif [ "$mode" != m ]; then
    cmp -s seed crash-input || fail "$mode: crash-input is not the input: $(od -c crash-input | head -3)"
  elif cmp -s seed crash-input; then
    fail "$mode: crash-input holds the seed, not the failing mutant"
  else
    mv crash-input mutant
    if "$probe" --seconds=0 mutant > log 2>&1; then
      fail "$mode: the saved mutant does not fail again: $(od -c mutant | head -3)"
    fi
  fi
done
exit $((failures > 0))
