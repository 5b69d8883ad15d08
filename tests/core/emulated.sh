#!/bin/sh
# Runs a test program on qemu-user's model of another processor, telling it which CRC-32 paths
# that model should get ("CRC-32C path,other path"); exits with 77, which the test counts as a
# skip, where qemu-user is not installed.
#
#   emulated.sh <qemu CPU model> <expected paths> <program> [arguments]
set -eu
model=$1
expected=$2
shift 2
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "qemu-x86_64 not found (Debian's qemu-user): the run on an emulated $model is skipped"
  exit 77
fi
ORLO_EXPECTED_CRC_PATHS=$expected exec qemu-x86_64 -cpu "$model" "$@"
