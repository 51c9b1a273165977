#!/usr/bin/env bash
# Measures the search for disks by their digests (--disks): eight disks among FILES files of
# about TOTAL_MIB MiB altogether (default 2,000 files, 8 GiB), of random bytes (real bytes:
# hashing a sparse file measures nothing), disk 8 the last file in the walk's order so that
# the first search hashes every file. Prints one line per figure:
#   - the machine's SHA-256 throughput on all its cores (openssl speed -multi), the bar;
#     each figure is the best of RUNS runs (default 3), as other work on the machine only
#     slows a run down;
#   - the first search (empty cache, files in the page cache): time and throughput, and the
#     share of the bar it reaches; its processor time, and the rate per core against
#     openssl's on one core (what a busy machine leaves of the wall-clock figure);
#   - the second search (the cache written by the first): time;
#   - peak memory of the run with the search and of the same check given the eight disks,
#     and the difference, which is what the search adds;
#   - with COLD=1, the files' pages dropped first (posix_fadvise on those files only): the
#     read speed of the disk (all files read by 16 readers) and the first search cold.
# The files are made in a temporary folder under build-bench/ (or WORK_DIR) and removed at
# the end. Needs about TOTAL_MIB of free space; scale it down where that is too much.
#
#   scripts/bench-disks.sh
#   FILES=500 TOTAL_MIB=2048 scripts/bench-disks.sh
#   COLD=1 scripts/bench-disks.sh
#   KEEP=1 scripts/bench-disks.sh      (the folder is left, and named, for further runs)
set -euo pipefail
cd "$(dirname "$0")/.."

files=${FILES:-2000}
total_mib=${TOTAL_MIB:-8192}
cores=$(nproc)
scripts/install-deps.sh time python3 openssl >/dev/null
[ -f build-bench/build.ninja ] ||
  cmake -S . -B build-bench -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench -j"$cores" vok >/dev/null
vok=$PWD/build-bench/vok

mkdir -p "${WORK_DIR:-build-bench}"
work=$(mktemp -d "${WORK_DIR:-$PWD/build-bench}/bench-disks.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then echo "kept: $work"; else trap 'rm -rf "$work"' EXIT; fi
free_mib=$(df -Pm "$work" | awk 'NR == 2 { print $4 }')
if ((free_mib < total_mib + 1024)); then
  echo "bench-disks: $free_mib MiB free under $work, $total_mib MiB needed (set TOTAL_MIB)" >&2
  exit 1
fi

# The files: sizes from 1/4 to 7/4 of the mean, each a slice of a random pool behind a header
# of its own, so that every file has its own digest. The recipe copies 4 KiB of each of eight
# files spread over the walk, the last file among them.
python3 - "$work" "$files" "$total_mib" <<'EOF'
import hashlib, os, random, sys
work, count, total_mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(1)
mean = total_mib * 2**20 // count
pool = os.urandom(2 * mean + 2**20)
sizes = [rng.randrange(mean // 4, mean * 7 // 4) // 4096 * 4096 for _ in range(count)]
scale = total_mib * 2**20 / sum(sizes)
sizes = [max(4096, int(s * scale) // 4096 * 4096) for s in sizes]
names = []
for i, size in enumerate(sizes):
    folder = os.path.join(work, "disks", "set%02d" % (i % 40))
    os.makedirs(folder, exist_ok=True)
    name = os.path.join(folder, "file%05d.img" % i)
    start = rng.randrange(0, len(pool) - size)
    with open(name, "wb") as out:
        header = b"file %d " % i
        out.write(header + pool[start + len(header):start + size])
    names.append(name)
order = sorted(names)
chosen = [order[(k + 1) * len(order) // 8 - 1] for k in range(8)]  # the last one is last
recipe = ["VOKv1"]
image = b""
for disk, name in enumerate(chosen, 1):
    data = open(name, "rb").read()
    recipe.append("DISK_SHA256 %d %s" % (disk, hashlib.sha256(data).hexdigest()))
    image += data[:4096]
recipe.insert(1, "ROM_SHA256 " + hashlib.sha256(image).hexdigest())
for disk in range(1, 9):
    recipe.append("COPY rom_off=%d d=%d disk_off=0 len=4096" % ((disk - 1) * 4096, disk))
open(os.path.join(work, "r.vok"), "w").write("\n".join(recipe) + "\n")
open(os.path.join(work, "chosen"), "w").write("\n".join(chosen) + "\n")
EOF
mapfile -t chosen <"$work/chosen"
bytes=$(du -sb "$work/disks" | cut -f1)

runs=${RUNS:-3}
# run NAME CMD...: runs CMD $runs times (the cache removed before each run when FRESH=1),
# prints "NAME: <seconds> s, peak <KiB> KiB", the shortest time and the largest peak, and
# keeps both. Other work on the machine only slows a run down: the shortest is the figure.
run() {
  local name=$1 i s m
  shift
  local c
  seconds=1e9 peak_kib=0 cpu=1e9
  for ((i = 0; i < runs; i++)); do
    [ "${FRESH:-0}" = 1 ] && rm -rf "$work/cache"
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null
    read -r s m u c <"$work/time"
    seconds=$(python3 -c "print(min($seconds, $s))")
    cpu=$(python3 -c "print(min($cpu, $u + $c))")
    ((m > peak_kib)) && peak_kib=$m
  done
  printf '%-44s %8.2f s  peak %7d KiB\n' "$name" "$seconds" "$peak_kib"
}

# The bar: the best of $runs runs of openssl's own loop on all cores, and on one.
bar=0 one=0
for ((i = 0; i < runs; i++)); do
  sha_kbs=$(openssl speed -evp sha256 -multi "$cores" -bytes 1048576 -seconds 2 2>/dev/null |
    awk '/^sha256/ { print $NF }' | sed 's/k$//')
  bar=$(python3 -c "print(max($bar, $sha_kbs * 1000 / 1e9))")
  sha_kbs=$(openssl speed -evp sha256 -bytes 1048576 -seconds 1 2>/dev/null |
    awk '/^sha256/ { print $NF }' | sed 's/k$//')
  one=$(python3 -c "print(max($one, $sha_kbs * 1000 / 1e9))")
done
printf 'files: %d, %.2f GiB; cores: %d\n' "$files" "$(python3 -c "print($bytes / 2**30)")" "$cores"
printf '%-44s %8.2f GB/s\n' "SHA-256, all cores (openssl speed -multi $cores)" "$bar"
printf '%-44s %8.2f GB/s\n' "SHA-256, one core (openssl speed)" "$one"
printf 'load average before the runs: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

export XDG_CACHE_HOME=$work/cache
cat "$work"/disks/*/* >/dev/null  # in the page cache, as a folder just written or read is
FRESH=1 run "first search (empty cache)" "$vok" check -q "$work/r.vok" --disks "$work/disks"
first=$seconds first_peak=$peak_kib
printf '%-44s %8.2f GB/s, %.0f%% of SHA-256 on all cores\n' "  throughput" \
  "$(python3 -c "print($bytes / $first / 1e9)")" "$(python3 -c "print(100 * $bytes / $first / 1e9 / $bar)")"
# What the search costs the processors, whatever else runs: bytes per second of processor time,
# against openssl's on one core.
printf '%-44s %8.2f s, %.2f GB/s a core, %.0f%% of openssl on one core\n' "  processor time (user + system)" \
  "$cpu" "$(python3 -c "print($bytes / $cpu / 1e9)")" "$(python3 -c "print(100 * $bytes / $cpu / 1e9 / $one)")"
run "second search (the cache)" "$vok" check -q "$work/r.vok" --disks "$work/disks"
run "the eight disks given, no search" "$vok" check -q "$work/r.vok" "${chosen[@]}"
given_peak=$peak_kib
printf '%-44s %8d KiB\n' "memory the search adds (first search)" $((first_peak - given_peak))

if [ "${COLD:-0}" = 1 ]; then
  drop() {
    python3 - "$work/disks" <<'EOF'
import os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
EOF
  }
  drop
  start=$(date +%s.%N)
  find "$work/disks" -type f -print0 | xargs -0 -P 16 -n 25 cat >/dev/null
  read_s=$(python3 -c "import time; print(time.time() - $start)")
  printf '%-44s %8.2f GB/s\n' "disk read speed (16 readers, cold)" "$(python3 -c "print($bytes / $read_s / 1e9)")"
  drop
  rm -rf "$work/cache"
  runs=1 run "first search, cold (empty cache)" "$vok" check -q "$work/r.vok" --disks "$work/disks"
  printf '%-44s %8.2f GB/s\n' "  throughput" "$(python3 -c "print($bytes / $seconds / 1e9)")"
fi
