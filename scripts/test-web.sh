#!/usr/bin/env bash
# Tests the web page: builds it and the portable core's test binary (scripts/build-web.sh
# --tests), runs the portable build's tests under Node, then the page in headless Chromium (Debian's,
# installed when missing) driven by playwright-core, against the page served on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh chromium xz-utils zstd gzip python3
scripts/build-web.sh --tests

echo "--- the portable core's tests in WebAssembly (Node)"
node --no-experimental-fetch build-web/cmake/core/tests/vok_portable_tests.js

echo "--- the page in headless Chromium"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory build-web/page "$port" >build-web/server.log 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
VOK_PAGE_URL="http://127.0.0.1:$port/" node --test --test-concurrency=1 web/test/page.test.mjs
