#!/usr/bin/env bash
# Builds the Debian package in build-pkg/, installs it with dpkg, runs the installed tool on
# the shipped example, checks that the manual page is found and renders cleanly, and removes
# the package again, also when a step fails. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# dpkg-dev for dpkg-shlibdeps, groff-base and man-db for the manual page.
scripts/install-deps.sh dpkg-dev groff-base man-db

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
fail() {
  echo "package-check: $*" >&2
  exit 1
}

build=build-pkg  # the binary folder of the preset package
cmake --preset package >/dev/null
cmake --build --preset package --parallel "$(nproc)"

# The manual pages as installed: no groff warning, and man shows them.
for program in apply-vok vok; do
  man_page="$build/doc/$program.1"
  warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $man_page:"$'\n'"$warnings"
  MANWIDTH=80 man -l "$man_page" >/dev/null
done

rm -f "$build"/apply-vok_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
packages=("$build"/apply-vok_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "cpack made no single .deb in $build"
package=${packages[0]}
echo "built $package"

# ICU and nettle are linked in; the C and C++ run-times come from their packages.
depends=$(dpkg-deb --field "$package" Depends)
echo "Depends: $depends"
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends lacks libc6 or libstdc++6"
[[ $depends != *libicu* ]] || fail "Depends names ICU, which is linked statically"
if ldd "$build/apply-vok" | grep -q libnettle; then
  [[ $depends == *libnettle* ]] || fail "the tool uses libnettle but Depends lacks it"
fi
version=$(dpkg-deb --field "$package" Version)
project_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$version" = "$project_version" ] || fail "package version '$version', project '$project_version'"

work=$(mktemp -d)
remove_package() {
  if dpkg-query -W -f='${Status}' apply-vok 2>/dev/null | grep -q "install ok installed"; then
    "${sudo[@]}" dpkg -r apply-vok >/dev/null
  fi
  rm -rf "$work"
}
trap remove_package EXIT

"${sudo[@]}" dpkg -i "$package" >/dev/null

for installed in /usr/bin/apply-vok /usr/share/bash-completion/completions/apply-vok \
  /usr/share/zsh/vendor-completions/_apply-vok /usr/share/doc/apply-vok/examples/build.vok \
  /usr/bin/vok /usr/share/bash-completion/completions/vok /usr/share/zsh/vendor-completions/_vok; do
  [ -f "$installed" ] || fail "the package does not install $installed"
done

examples=/usr/share/doc/apply-vok/examples
# expected.sha256 names build/example.rom, relative to the folder the check runs in.
/usr/bin/apply-vok --strict -o "$work/build/example.rom" "$examples/build.vok" \
  "$examples"/disk{1..8}.dsk >"$work/report" ||
  fail "the installed apply-vok ended with status $? on the shipped example"
(cd "$work" && sha256sum --check --strict --quiet "$root/examples/expected.sha256") ||
  fail "the example image does not match examples/expected.sha256"

# The installed vok checks the example and makes a recipe that rebuilds it.
/usr/bin/vok check --image "$work/build/example.rom" "$examples/build.vok" \
  "$examples"/disk{1..8}.dsk >"$work/check" 2>&1 ||
  fail "the installed vok check ended with status $? on the shipped example"
/usr/bin/vok make -o "$work/made.vok" "$work/build/example.rom" "$examples"/disk{1..8}.dsk ||
  fail "the installed vok make ended with status $? on the shipped example"
/usr/bin/apply-vok --strict -o "$work/build/example.rom" "$work/made.vok" \
  "$examples"/disk{1..8}.dsk >"$work/report" ||
  fail "apply-vok ended with status $? on the recipe vok make wrote"
(cd "$work" && sha256sum --check --strict --quiet "$root/examples/expected.sha256") ||
  fail "the recipe vok make wrote does not rebuild the example image"

for program in apply-vok vok; do
  man_path=$(man -w "$program") || fail "man -w finds no $program page"
  echo "manual page: $man_path"
  manual=$(MANWIDTH=80 man "$program" 2>/dev/null)
  [[ $manual == *"$program $project_version"* ]] ||
    fail "the installed manual page of $program does not show version $project_version"
done

"${sudo[@]}" dpkg -r apply-vok >/dev/null
for program in apply-vok vok; do
  [ ! -e "/usr/bin/$program" ] || fail "/usr/bin/$program is left after dpkg -r"
done
echo "package-check: ok"
