#!/usr/bin/env bash
# Builds the web page (scripts/build-web.sh) and serves it on this machine only:
# http://127.0.0.1:8017/ (another port as the first argument). Ends with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8017}
scripts/build-web.sh
echo "the page: http://127.0.0.1:$port/" >&2
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/page "$port"
