#!/usr/bin/env bash
# The Debian package as a lab's engineer meets it: Debian's own checker (lintian) finds no error
# and no warning in it, the documentation is where Debian keeps it, and a package of a later
# revision installs over the first one in a throw-away root, where --version names the commit.
#
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" source="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
build_value() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$build/build_version/build_version.cmake"; }
version="$(build_value DUALTASK_BUILD_VERSION)"
revision="$(build_value DUALTASK_BUILD_REVISION)"
commit="$(build_value DUALTASK_BUILD_COMMIT)"

package() {  # folder [cpack options]: the package made there
  local folder="$1"; shift
  (cd "$build" && cpack -G DEB -B "$folder" "$@" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack $*"; }
  ls "$folder"/dualtask_*.deb
}
first="$(package "$work/first")"
[ "$(basename "$first")" = "dualtask_${version}-${revision}_amd64.deb" ] || fail "package name $first"

# The documentation, the licence and the changelog in /usr/share/doc/dualtask/.
dpkg-deb --contents "$first" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
echo "documentation in the package:"
grep '^usr/share/doc/' "$work/contents" | sed 's/^/  /'
for f in copyright changelog.Debian.gz README.md docs/timing.md docs/install.md; do
  grep -qx "usr/share/doc/dualtask/$f" "$work/contents" || fail "package lacks usr/share/doc/dualtask/$f"
done
grep -q '^usr/share/dualtask/docs' "$work/contents" && fail "documentation outside /usr/share/doc"
dpkg-deb --fsys-tarfile "$first" | tar -xO ./usr/share/doc/dualtask/changelog.Debian.gz | zcat |
  head -1 | grep -qF "dualtask (${version}-${revision})" || fail "the changelog names another version"
maintainer="$(dpkg-deb --field "$first" Maintainer)"
case "$maintainer" in *localhost*|"") fail "maintainer '$maintainer'" ;; esac

# lintian: no error, no warning; every info it still gives is explained in docs/install.md.
# Only a Release build is what stations install: a sanitizer or debug build is built without the
# hardening flags on purpose, and lintian rightly names them.
build_type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
sanitize="$(sed -n 's/^DUALTASK_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ "$build_type" != Release ] || [ -n "$sanitize" ]; then
  echo "lintian: skipped (a ${build_type:-plain} build${sanitize:+ with $sanitize}: stations get Release)"
elif command -v lintian >/dev/null 2>&1; then
  lintian --display-info --tag-display-limit 0 "$first" >"$work/lintian.txt" 2>&1 || true
  sed 's/^/  lintian: /' "$work/lintian.txt"
  grep -E '^[EW]: ' "$work/lintian.txt" && fail "lintian reports errors or warnings"
  for tag in $(sed -n 's/^I: [^ ]* \([^ ]*\).*/\1/p' "$work/lintian.txt" | sort -u); do
    grep -qF "\`$tag\`" "$source/docs/install.md" || fail "lintian's info $tag is not explained in docs/install.md"
  done
else
  echo "lintian: skipped (not installed; scripts/ensure-deps.sh installs it with the test tools)"
fi

# A package of the next revision upgrades the first one, as apt does on a station. The root is
# empty but for dpkg's database, so dependencies are not looked at.
second="$(package "$work/second" -D CPACK_DEBIAN_PACKAGE_RELEASE=$((revision + 1)))"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --force-depends --force-not-root --log=/dev/null "$@"; }
dpkg_root -i "$first" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i the first package"; }
dpkg_root -i "$second" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i the next revision"; }
grep -q "over (${version}-${revision})" "$work/dpkg.log" || { cat "$work/dpkg.log"; fail "not an upgrade"; }
installed="$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' dualtask)"
[ "$installed" = "${version}-$((revision + 1))" ] || fail "installed version $installed"
out="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/dualtask" --version)"
[ "$out" = "dualtask ${version}-${revision} (commit $commit)" ] || fail "installed --version: $out"
echo "upgraded ${version}-${revision} to $installed; $out"
echo ok
