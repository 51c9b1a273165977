#!/usr/bin/env bash
# Sets up and builds apply-vok and its tests with the default preset (build/, Release);
# configuring again is cheap when nothing changed and picks up changed flags. Arguments go
# to the build, e.g. `scripts/build.sh --target apply-vok`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$(nproc)" "$@"
