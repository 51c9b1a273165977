#!/usr/bin/env bash
# Builds the web page into build-web/page/: the tool's portable core compiled into
# WebAssembly with Debian's emscripten (installed when missing), the page's own files, and
# the decompressors from web/node_modules (npm ci when missing). With --tests, also builds
# the portable build's test binary for Node (build-web/cmake/core/tests/vok_portable_tests.js).
# The page is static: scripts/serve-web.sh serves it.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
[ "${1:-}" = --tests ] && tests=true

# Node and npm come with the machine; Debian's are taken only where there are none.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
scripts/install-deps.sh emscripten "${node_packages[@]}"

out=build-web
mkdir -p "$out/page/vendor"

# The core: the portable build's libraries (VOK_PORTABLE_ONLY, the files CMakeLists.txt
# counts as portable) compiled by emscripten, and web/core/vok_web.cpp over them
# (web/core/CMakeLists.txt). emscripten's JavaScript passes need Debian's node-acorn, which
# a Node from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f "$out/cmake/CMakeCache.txt" ]; then
  emcmake cmake -S web/core -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(vok_core)
$tests && targets+=(vok_portable_tests)
cmake --build "$out/cmake" --parallel "$(nproc)" --target "${targets[@]}"
cp "$out/cmake/vok_core.js" "$out/cmake/vok_core.wasm" "$out/page/"
cp web/page/index.html web/page/page.css web/page/*.js "$out/page/"

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
cp web/node_modules/fzstd/umd/index.js "$out/page/vendor/fzstd.js"
cp web/node_modules/xz-decompress/dist/package/xz-decompress.min.js "$out/page/vendor/xz-decompress.js"

