#!/usr/bin/env bash
# What reading a compressed recipe costs vok: `vok apply` on the large workload and
# `vok check`/`vok apply` on manyrec (1,000,000 records), the recipe plain against the same
# recipe through xz -9 and zstd -19 (gzip -9 too), medians of hyperfine's runs, the
# commands alternated; then what `vok make -o build.vok.xz` writes against `xz -9` by hand.
# Usage: scripts/bench-compressed.sh [WORK_DIR]   (default build-bench/compressed)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build-bench/compressed}
scripts/install-deps.sh hyperfine
cmake --preset benchmarks >/dev/null
cmake --build --preset benchmarks --parallel "$(nproc)" >/dev/null
vok=$PWD/build-bench/vok
mkdir -p "$work"

for load in large manyrec; do
  dir=$work/$load
  if [ ! -f "$dir/build.vok" ]; then
    mkdir -p "$dir"
    build-bench/bench/make_workload "$load" "$dir"
  fi
  [ -f "$dir/build.vok.xz" ] || xz -9 -T1 -k -c "$dir/build.vok" > "$dir/build.vok.xz"
  [ -f "$dir/build.vok.zst" ] || zstd -q -19 -c "$dir/build.vok" > "$dir/build.vok.zst"
  [ -f "$dir/build.vok.gz" ] || gzip -9 -c "$dir/build.vok" > "$dir/build.vok.gz"
done

# hyperfine's median of each command, one line per command.
medians() {
  local json
  json=$(mktemp)
  hyperfine -N --style none --warmup 2 --runs "$1" --export-json "$json" "${@:2}" >/dev/null
  python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = results[0]["median"]
for r in results:
    print(f"  {r['median'] * 1000:9.1f} ms  {r['median'] / base:5.2f}x  {r['command']}")
PY
  rm -f "$json"
}

disks() { echo "$1"/d{1..8}.dsk; }

echo "vok apply, large (1 GiB image):"
d=$work/large
medians 10 \
  "$vok apply -q -f -o $d/out.rom $d/build.vok $(disks "$d")" \
  "$vok apply -q -f -o $d/out.rom $d/build.vok.xz $(disks "$d")" \
  "$vok apply -q -f -o $d/out.rom $d/build.vok.zst $(disks "$d")"
rm -f "$d/out.rom"

d=$work/manyrec
# vok make's own recipe of the manyrec image, plain and as it writes it compressed.
for ending in "" .xz .zst; do
  [ -f "$d/made.vok$ending" ] ||
    "$vok" make -q --stats -o "$d/made.vok$ending" "$d/expected.rom" $(disks "$d") 2>&1 |
    grep -E "recipe size|time:" | sed 's/^/  vok make: /'
done
for what in check apply; do
  if [ "$what" = check ]; then
    args=(check -q)
  else
    args=(apply -q -f -o "$d/out.rom")
  fi
  tail=$(disks "$d")
  echo "vok $what, manyrec (1,000,000 records), the workload's recipe compressed by hand:"
  medians 10 \
    "$vok ${args[*]} $d/build.vok $tail" \
    "$vok ${args[*]} $d/build.vok.zst $tail" \
    "$vok ${args[*]} $d/build.vok.xz $tail" \
    "$vok ${args[*]} $d/build.vok.gz $tail"
  echo "vok $what, manyrec, vok make's recipe, plain and as vok make compressed it:"
  medians 10 \
    "$vok ${args[*]} $d/made.vok $tail" \
    "$vok ${args[*]} $d/made.vok.zst $tail" \
    "$vok ${args[*]} $d/made.vok.xz $tail"
done
rm -f "$d/out.rom"

echo "sizes, manyrec: vok make -o made.vok.xz (.zst) against xz -9 and zstd -19 of the same text:"
printf '  vok make: xz %s bytes, zstd %s bytes; xz -9: %s bytes; xz -9e: %s bytes; zstd -19: %s bytes\n' \
  "$(stat -c %s "$d/made.vok.xz")" "$(stat -c %s "$d/made.vok.zst")" \
  "$(xz -9 -T1 -c "$d/made.vok" | wc -c)" "$(xz -9e -T1 -c "$d/made.vok" | wc -c)" \
  "$(zstd -q -19 -c "$d/made.vok" | wc -c)"
