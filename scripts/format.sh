#!/usr/bin/env bash
# Formats the C++ sources of src/, tests/, bench/, fuzz/ and web/ (the page's core) by .clang-format, with Debian's
# clang-format 14. With --check, changes nothing: lists each file that differs and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mapfile -t files < <(find src tests bench fuzz web/core web/tools -name '*.h' -o -name '*.cpp' | sort)
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
