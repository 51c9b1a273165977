#!/usr/bin/env bash
# Installs the Debian packages that building and testing apply-vok need, and nothing when
# they are all present. Extra package names may be given as arguments.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config libicu-dev libcli11-dev nettle-dev liburing-dev libgtest-dev
  nlohmann-json3-dev bash-completion clang-format liblzma-dev libzstd-dev zlib1g-dev xz-utils zstd
  gzip python3 "$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
