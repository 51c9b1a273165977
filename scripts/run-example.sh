#!/usr/bin/env bash
# Sets everything up, builds the tool alone (the build's progress shows), rebuilds the
# shipped example into build/example.rom and checks it against examples/expected.sha256.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target apply-vok
build/apply-vok -v --strict -o build/example.rom examples/build.vok examples/disk{1..8}.dsk
sha256sum --check --strict examples/expected.sha256
