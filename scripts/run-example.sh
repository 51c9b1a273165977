#!/usr/bin/env bash
# Sets everything up, builds both programs (the build's progress shows), and runs the whole
# workflow on the shipped example: apply-vok rebuilds examples/ into build/example.rom, which
# is checked against examples/expected.sha256; then vok make writes a recipe for that image,
# compressed as recipes are shipped, vok apply rebuilds it from that recipe with the disks
# found in their folder by their digests, and vok check verifies the recipe, the disks and
# the rebuilt image, warnings counted as failures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh --target apply-vok vok
disks=(examples/disk{1..8}.dsk)
set -x
build/apply-vok -v --strict -o build/example.rom examples/build.vok "${disks[@]}"
sha256sum --check --strict examples/expected.sha256
build/vok make -f -o build/example-made.vok.xz build/example.rom "${disks[@]}"
build/vok apply -f -o build/example-again.rom build/example-made.vok.xz --disks examples
build/vok check -W --image build/example-again.rom build/example-made.vok.xz "${disks[@]}"
