#!/usr/bin/env bash
# Sets everything up, builds, and rebuilds the shipped example into build/example.rom.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh >/dev/null
build/apply-vok -v --strict -o build/example.rom examples/build.vok examples/disk{1..8}.dsk
