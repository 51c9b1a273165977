#!/usr/bin/env bash
# Runs `vok make` side by side with xdelta3 -e -9 and zstd -19 --patch-from on benchmark
# scenarios made by build-bench/bench/make_workload, and prints one table row per tool:
# time, peak RSS, output size raw and after xz -9, and whether the output round-trips
# (the recipe through apply-vok --strict, the patches through their own decoders). The
# generator's own recipe is listed too, as the bound the maker must stay within.
#
#   scripts/bench-make.sh [scenario ...]      (default: fat floppy manyrec large)
#
# `fat` is the FAT workload of bench/make_fat_workload.py (mkfs.fat and mtools); the others
# come from make_workload.
#   ONLY_VOK=1 scripts/bench-make.sh large    (skip xdelta3 and zstd)
#   RUNS=5 scripts/bench-make.sh fat          (median of 5 runs each; default 3)
set -euo pipefail
cd "$(dirname "$0")/.."

scenarios=("$@")
[ ${#scenarios[@]} -ne 0 ] || scenarios=(fat floppy manyrec large)
scripts/install-deps.sh xdelta3 zstd xz-utils time libbenchmark-dev dosfstools mtools python3
[ -f build-bench/build.ninja ] ||
  cmake -S . -B build-bench -G Ninja -DAPPLY_VOK_BENCHMARKS=ON -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench -j2 vok apply-vok make_workload >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure CMD...: runs CMD $RUNS times (default 3), prints "seconds peak-KiB": the median time
# and the largest peak RSS of the runs.
measure() {
  local runs=${RUNS:-3} i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
  done | sort -n | awk '{t[NR] = $1; if ($2 > m) m = $2} END {print t[int((NR + 1) / 2)], m}'
}

row() {  # scenario tool seconds rss-KiB file round-trip
  local xz_size
  xz_size=$(xz -9 -c "$5" | wc -c)
  printf '| %s | %s | %s s | %s MiB | %s | %s | %s |\n' "$1" "$2" "$3" "$(($4 / 1024))" \
    "$(stat -c %s "$5")" "$xz_size" "$6"
}

echo "| scenario | tool | time | peak RSS | size | after xz -9 | round trip |"
echo "|---|---|---|---|---|---|---|"
for scenario in "${scenarios[@]}"; do
  dir=$work/$scenario
  mkdir -p "$dir"
  disks=("$dir"/d{1..8}.dsk)
  if [ "$scenario" = fat ]; then
    bench/make_fat_workload.py "$dir" 1
    mv "$dir/image.rom" "$dir/expected.rom"
  else
    build-bench/bench/make_workload "$scenario" "$dir" >/dev/null
    row "$scenario" "generator's recipe" - 0 "$dir/build.vok" -
  fi

  read -r seconds rss < <(measure build-bench/vok make -q "$dir/expected.rom" "${disks[@]}" \
    -o "$dir/made.vok")
  ok=no
  build-bench/apply-vok --strict "$dir/made.vok" "${disks[@]}" -o "$dir/back.rom" >/dev/null &&
    cmp -s "$dir/back.rom" "$dir/expected.rom" && ok=yes
  row "$scenario" "vok make" "$seconds" "$rss" "$dir/made.vok" "$ok"
  read -r seconds rss < <(measure build-bench/apply-vok --strict "$dir/made.vok" "${disks[@]}" \
    -o "$dir/back.rom")
  echo "| $scenario | apply-vok --strict | $seconds s | $((rss / 1024)) MiB | - | - | - |"
  rm -f "$dir/back.rom"
  [ -z "${ONLY_VOK:-}" ] || { rm -rf "$dir"; continue; }

  cat "${disks[@]}" >"$dir/all.dsk"
  total=$(stat -c %s "$dir/all.dsk")
  read -r seconds rss < <(measure xdelta3 -e -9 -f -B "$total" -s "$dir/all.dsk" \
    "$dir/expected.rom" "$dir/patch.xd3")
  ok=no
  xdelta3 -d -f -B "$total" -s "$dir/all.dsk" "$dir/patch.xd3" "$dir/back.rom" &&
    cmp -s "$dir/back.rom" "$dir/expected.rom" && ok=yes
  row "$scenario" "xdelta3 -e -9" "$seconds" "$rss" "$dir/patch.xd3" "$ok"

  read -r seconds rss < <(measure zstd -q -q -f -19 --long=31 --patch-from="$dir/all.dsk" \
    "$dir/expected.rom" -o "$dir/patch.zst")
  ok=no
  zstd -q -d -f --long=31 --patch-from="$dir/all.dsk" "$dir/patch.zst" -o "$dir/back.rom" &&
    cmp -s "$dir/back.rom" "$dir/expected.rom" && ok=yes
  row "$scenario" "zstd -19 --patch-from" "$seconds" "$rss" "$dir/patch.zst" "$ok"
  rm -rf "$dir"
done
