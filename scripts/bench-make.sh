#!/usr/bin/env bash
# Runs `vok make` (both objectives) side by side with xdelta3 -e -9, zstd -19 --long=31
# --patch-from and zstd -3 --long=31 --patch-from on benchmark workloads, and prints one
# table row per tool: time, peak RSS, output size raw and after xz -9, and whether the output
# round-trips (the recipe through apply-vok --strict, the patches through their own
# decoders). The peers get the eight disks concatenated as their source (xdelta3 with -B
# covering all of it). The recipes are made with --no-digests: the peers' patches carry no
# digests of their inputs either (the digest lines cost about 36 bytes each after xz). On the
# generated workloads the generator's own recipe is listed too.
#
#   scripts/bench-make.sh [workload ...]   (default: ext tree firmware fat floppy manyrec)
#
# `ext` and `firmware` are made from real shared objects of this machine, `tree` from real
# folders of it (documentation, headers, modules, objects), by bench/make_real_workloads.py
# (mke2fs for ext and tree), `fat` by bench/make_fat_workload.py
# (mkfs.fat and mtools), the others by make_workload. Every workload is made in a temporary
# folder and removed after its rows; nothing is kept.
#   ONLY_VOK=1 scripts/bench-make.sh large   (skip the peers)
#   RUNS=5 scripts/bench-make.sh fat         (median of 5 runs each; default 3)
#   OLD_VOK=/path/to/vok scripts/bench-make.sh floppy
#                                            (also: is --objective raw byte for byte what
#                                             that binary makes?)
set -euo pipefail
cd "$(dirname "$0")/.."

workloads=("$@")
[ ${#workloads[@]} -ne 0 ] || workloads=(ext tree firmware fat floppy manyrec)
scripts/install-deps.sh xdelta3 zstd xz-utils time libbenchmark-dev dosfstools mtools e2fsprogs \
  python3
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

row() {  # workload tool seconds rss-KiB file round-trip
  local xz_size
  xz_size=$(xz -9 -T1 -c "$5" | wc -c)
  printf '| %s | %s | %s s | %s MiB | %s | %s | %s |\n' "$1" "$2" "$3" "$(($4 / 1024))" \
    "$(stat -c %s "$5")" "$xz_size" "$6"
}

# round_trip_vok DIR RECIPE: "yes" when apply-vok --strict rebuilds the image from RECIPE.
round_trip_vok() {
  if build-bench/apply-vok --strict "$2" "$1"/d{1..8}.dsk -o "$1/back.rom" >/dev/null &&
    cmp -s "$1/back.rom" "$1/expected.rom"; then echo yes; else echo no; fi
  rm -f "$1/back.rom"
}

make_workload() {  # name dir
  case $1 in
    ext | tree | firmware)
      bench/make_real_workloads.py "$1" "$2" 1
      mv "$2/image.rom" "$2/expected.rom"
      ;;
    fat)
      bench/make_fat_workload.py "$2" 1
      mv "$2/image.rom" "$2/expected.rom"
      ;;
    *)
      build-bench/bench/make_workload "$1" "$2" >/dev/null
      row "$1" "generator's recipe" - 0 "$2/build.vok" -
      ;;
  esac
}

echo "| workload | tool | time | peak RSS | size | after xz -9 | round trip |"
echo "|---|---|---|---|---|---|---|"
for workload in "${workloads[@]}"; do
  dir=$work/$workload
  mkdir -p "$dir"
  disks=("$dir"/d{1..8}.dsk)
  make_workload "$workload" "$dir"

  for objective in packed raw; do
    read -r seconds rss < <(measure build-bench/vok make -q --no-digests --objective "$objective" \
      "$dir/expected.rom" "${disks[@]}" -o "$dir/$objective.vok")
    row "$workload" "vok make --objective $objective" "$seconds" "$rss" "$dir/$objective.vok" \
      "$(round_trip_vok "$dir" "$dir/$objective.vok")"
  done
  if [ -n "${OLD_VOK:-}" ]; then
    "$OLD_VOK" make -q --no-digests "$dir/expected.rom" "${disks[@]}" -o "$dir/old.vok"
    same=differs
    cmp -s "$dir/old.vok" "$dir/raw.vok" && same=same
    echo "| $workload | --objective raw against $OLD_VOK | - | - | $same | - | - |"
  fi
  read -r seconds rss < <(measure build-bench/apply-vok --strict "$dir/packed.vok" "${disks[@]}" \
    -o "$dir/back.rom")
  echo "| $workload | apply-vok --strict | $seconds s | $((rss / 1024)) MiB | - | - | - |"
  rm -f "$dir/back.rom" "$dir/old.vok"
  [ -z "${ONLY_VOK:-}" ] || { rm -rf "$dir"; continue; }

  cat "${disks[@]}" >"$dir/all.dsk"
  total=$(stat -c %s "$dir/all.dsk")
  read -r seconds rss < <(measure xdelta3 -e -9 -f -B "$total" -s "$dir/all.dsk" \
    "$dir/expected.rom" "$dir/patch.xd3")
  ok=no
  xdelta3 -d -f -B "$total" -s "$dir/all.dsk" "$dir/patch.xd3" "$dir/back.rom" &&
    cmp -s "$dir/back.rom" "$dir/expected.rom" && ok=yes
  row "$workload" "xdelta3 -e -9" "$seconds" "$rss" "$dir/patch.xd3" "$ok"

  for level in 19 3; do
    read -r seconds rss < <(measure zstd -q -q -f "-$level" --long=31 \
      --patch-from="$dir/all.dsk" "$dir/expected.rom" -o "$dir/patch.zst")
    ok=no
    zstd -q -d -f --long=31 --patch-from="$dir/all.dsk" "$dir/patch.zst" -o "$dir/back.rom" &&
      cmp -s "$dir/back.rom" "$dir/expected.rom" && ok=yes
    row "$workload" "zstd -$level --long=31 --patch-from" "$seconds" "$rss" "$dir/patch.zst" "$ok"
  done
  rm -rf "$dir"
done
