#!/usr/bin/env bash
# Builds the web page into build-web/page/: the tool's portable core compiled into
# WebAssembly with Debian's emscripten (installed when missing), the page's own files, and
# the decompressors from web/node_modules (npm ci when missing). With --tests, also builds
# build-web/core_tests.js, the core's test tables for Node.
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
mkdir -p "$out/obj" "$out/gen/icu" "$out/page/vendor"

# The core: the files of src/ that the page runs, the same the programs link.
core_sources=(
  src/recipe/reader.cpp src/recipe/fast_record.cpp src/recipe/number.cpp
  src/recipe/hex_decode.cpp src/recipe/text.cpp src/recipe/scan.cpp src/recipe/recipe.cpp
  src/build/record_rules.cpp src/build/assemble.cpp src/build/image_size.cpp
  src/build/sha256.cpp
  src/common/format.cpp src/common/byte_buffer.cpp src/common/memory.cpp
  src/common/images.cpp src/common/mapped_file.cpp src/common/file_read.cpp
  src/common/input_file.cpp
  # What stands in for nettle and the terminal in the web build.
  web/core/sha256_plain.cpp web/core/console_web.cpp
)

# The Unicode decimal digits, from the ICU the programs are built against.
if [ ! -s "$out/gen/nd_digits.inc" ] || [ web/tools/nd_digits.cpp -nt "$out/gen/nd_digits.inc" ]; then
  g++ -std=c++20 -O1 -o "$out/gen/nd_digits" web/tools/nd_digits.cpp -licuuc
  "$out/gen/nd_digits" >"$out/gen/nd_digits.inc"
fi
# ICU's UTF-8 macros are header-only: the web build takes them from the system's headers.
ln -sfn /usr/include/unicode "$out/gen/icu/unicode"

# emscripten's JavaScript passes need Debian's node-acorn, which a Node from elsewhere does
# not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
cxxflags=(-std=c++20 -O3 -fexceptions -DNDEBUG -Isrc -Iweb/core/shim -I"$out/gen"
  -I"$out/gen/icu" -include web/core/compat.h -Wall -Wno-unused-command-line-argument)

# Compiles $1 into $out/obj when stale, with the flags that follow it; sets `object`.
compile() {
  local source=$1
  object="$out/obj/$(echo "${source%.cpp}" | tr / _).o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] ||
    [ -n "$(find src web/core "$out/gen/nd_digits.inc" -newer "$object" -name '*.h*' -print -quit)" ]; then
    em++ "${cxxflags[@]}" "${@:2}" -c "$source" -o "$object"
  fi
}

objects=()
for source in "${core_sources[@]}" web/core/vok_web.cpp; do
  compile "$source"
  objects+=("$object")
done

linkflags=(-O3 -fexceptions -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB
  -sINITIAL_MEMORY=16MB -sTOTAL_STACK=1MB)
em++ "${linkflags[@]}" -sMODULARIZE=1 -sEXPORT_NAME=createVokCore -sENVIRONMENT=web,worker \
  -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
  "${objects[@]}" -o "$out/page/vok_core.js"

cp web/page/index.html web/page/page.css web/page/*.js "$out/page/"

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
cp web/node_modules/fzstd/umd/index.js "$out/page/vendor/fzstd.js"
cp web/node_modules/xz-decompress/dist/package/xz-decompress.min.js "$out/page/vendor/xz-decompress.js"

if $tests; then
  gtest=/usr/src/googletest
  test_objects=()
  # The test files of the core, unchanged, and what their fixtures call.
  for source in tests/recipe/reader_test.cpp tests/recipe/fast_record_test.cpp \
    tests/recipe/number_test.cpp tests/recipe/text_test.cpp tests/recipe/hex_decode_test.cpp \
    tests/build/assemble_test.cpp tests/build/image_size_test.cpp \
    tests/build/record_rules_test.cpp web/core/sha256_web_test.cpp; do
    compile "$source" -Itests -isystem "$gtest/googletest/include" -isystem "$gtest/googlemock/include"
    test_objects+=("$object")
  done
  for source in "$gtest/googletest/src/gtest-all.cc" "$gtest/googlemock/src/gmock-all.cc" \
    "$gtest/googlemock/src/gmock_main.cc"; do
    object="$out/obj/$(basename "${source%.cc}").o"
    [ -f "$object" ] || em++ -std=c++20 -O1 -fexceptions -isystem "$gtest/googletest/include" \
      -I"$gtest/googletest" -isystem "$gtest/googlemock/include" -I"$gtest/googlemock" \
      -c "$source" -o "$object"
    test_objects+=("$object")
  done
  core_objects=()
  for object in "${objects[@]}"; do
    [[ $object == *vok_web.o ]] || core_objects+=("$object")
  done
  em++ "${linkflags[@]}" -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 \
    "${core_objects[@]}" "${test_objects[@]}" -o "$out/core_tests.js"
fi
