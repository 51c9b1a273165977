#!/usr/bin/env bash
# Figures for the web page against the programs, on this machine: a workload of eight
# disks of 32 MiB and a 256 MiB image (web/tools/make_workload.py) rebuilt and verified by
# `vok apply` and by the page in headless Chromium (written into a file of the origin's
# private file system), the best of three runs each; SHA-256 on one core, natively
# (Python's hashlib, OpenSSL, and sha256sum) and in the page's worker; the renderer's
# memory. With --large, the same for a 1 GiB image from eight disks of 128 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh chromium python3
cmake --preset default >/dev/null
cmake --build --preset default --target vok apply-vok >/dev/null
scripts/build-web.sh

work=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory build-web/page "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
export VOK_PAGE_URL="http://127.0.0.1:$port/"

best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local began ended
    began=$(date +%s.%N)
    "$@" >/dev/null
    ended=$(date +%s.%N)
    best=$(python3 -c "b='$best'; t=$ended-$began; print(t if not b or t < float(b) else b)")
  done
  echo "$best"
}

run() {  # run IMAGE_MIB DISK_MIB
  local dir="$work/w$1"
  python3 web/tools/make_workload.py "$dir" "$1" "$2"
  cat "$dir"/*.dsk >/dev/null  # in the page cache for both
  echo "=== a $1 MiB image from eight disks of $2 MiB"
  local native
  native=$(best_of_three build/vok apply -f -o "$dir/native.rom" "$dir/game.vok" "$dir"/disk{1..8}.dsk)
  printf 'vok apply: %.2f s (best of 3)\n' "$native"
  rm -f "$dir/native.rom"
  local best=""
  for _ in 1 2 3; do
    out=$(node web/test/bench.mjs "$dir")
    total=$(sed -n 's/^page-figures //p' <<<"$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["total"])')
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $total < $best else 1)"; then
      best=$total
      best_out=$out
    fi
  done
  grep -v '^page-figures' <<<"$best_out"
  printf 'page against vok apply: %.1fx (the page from the files given to the verdict, best of 3)\n' \
    "$(python3 -c "print($best / $native)")"
}

python3 -c "
import hashlib, time
data = bytes(256 << 20)
best = min((lambda t: (hashlib.sha256(data).digest(), time.perf_counter() - t)[1])(time.perf_counter()) for _ in range(3))
print(f'native SHA-256 on one core (hashlib, OpenSSL): {len(data) / 1e6 / best:.0f} MB/s')"
head -c $((256 << 20)) /dev/zero >"$work/zeros"
sha=$(best_of_three sha256sum "$work/zeros")
python3 -c "print(f'native SHA-256 on one core (sha256sum): {256 * 1.048576 / $sha:.0f} MB/s')"
rm "$work/zeros"
run 256 32
[ "${1:-}" = --large ] && run 1024 128
exit 0
