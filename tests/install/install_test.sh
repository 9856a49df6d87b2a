#!/usr/bin/env bash
# The install as a lab makes it: `cmake --install` into a staging root (DESTDIR) puts everything in
# its place, the installed tools run from there and keep their data in the folders the rules name,
# and the Debian package holds the same files with dependencies that are real Debian packages.
#
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# What the build says it is: the package's version with its revision, and the commit.
build_value() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$build/build_version/build_version.cmake"; }
package_version="$version-$(build_value DUALTASK_BUILD_REVISION)"
build_text="$package_version (commit $(build_value DUALTASK_BUILD_COMMIT))"

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install"; }
root="$work/root/usr"
programs="dualtask dualtask-store dualtask-recover dualtask-devices dualtask-sim
          dualtask-collect dualtask-timing-check dualtask-report"
expected=(share/dualtask/DualTaskInstruction.bmp share/dualtask/DualTaskInstructionDeadline.bmp
          share/dualtask/DualTaskError.wav share/doc/dualtask/README.md
          share/doc/dualtask/docs/timing.md share/doc/dualtask/copyright
          share/doc/dualtask/changelog.Debian.gz share/applications/dualtask.desktop
          share/icons/hicolor/scalable/apps/dualtask.svg)
for p in $programs; do expected+=("bin/$p" "share/man/man1/$p.1.gz"); done
for f in "${expected[@]}"; do [ -s "$root/$f" ] || fail "missing $f"; done
for p in $programs; do
  [ -x "$root/bin/$p" ] || fail "$p is not executable"
  zcat "$root/share/man/man1/$p.1.gz" | grep -q "^\.TH ${p^^} 1" || fail "$p's manual page"
  zcat "$root/share/man/man1/$p.1.gz" | grep -q "^\.SH DESCRIPTION" || fail "$p's manual page"
done
grep -q '^Exec=dualtask$' "$root/share/applications/dualtask.desktop" || fail "desktop entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/share/applications/dualtask.desktop" || fail "desktop entry"
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/share/man/man1/dualtask-report.1.gz" 2>/dev/null | grep -q -- "--no-pdf" ||
    fail "dualtask-report's manual page does not read"
fi

# The installed tools run from the staging root, and follow the folder rules of an installed
# program: the user's data folder, XDG_DATA_HOME, DUALTASK_HOME.
unset DUALTASK_HOME XDG_DATA_HOME
export HOME="$work/home" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
[ "$("$root/bin/dualtask-sim" --version)" = "dualtask-sim $build_text" ] || fail "installed --version"
check_folder() {  # expected program folder, then the environment to run with
  local folder="$1"; shift
  local out
  out="$(env "$@" "$root/bin/dualtask-recover")" || fail "installed dualtask-recover ($*): $out"
  [ "$out" = "No unfinished runs in $folder." ] || fail "installed dualtask-recover ($*): $out"
  [ -d "$folder" ] || fail "$folder was not made"
}
check_folder "$HOME/.local/share/dualtask/"
check_folder "$work/xdg/dualtask/" XDG_DATA_HOME="$work/xdg"
mkdir -p "$work/lab"
check_folder "$work/lab/" DUALTASK_HOME="$work/lab" XDG_DATA_HOME="$work/xdg"

# A simulated run written by the installed simulator, its report by the installed report tool.
(cd "$work" && "$root/bin/dualtask-sim" --duration 5 --exercise 0 --home "$work/sim" >/dev/null)
"$root/bin/dualtask-report" --no-pdf "$work/sim/SIM/Events/SIMEvents.txt" >"$work/report.out"
[ "$(cat "$work/report.out")" = "$work/sim/SIM/Logs/SIMReport.png" ] || fail "report: $(cat "$work/report.out")"
[ -s "$work/sim/SIM/Logs/SIMReport.png" ] || fail "no report"

# The Debian package: the same files, and every dependency a Debian package this system knows.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(ls "$work/package/"dualtask_"$package_version"_*.deb)"
dpkg-deb --info "$deb" >"$work/info"
grep -q "^ Package: dualtask$" "$work/info" || fail "package name"
grep -q "^ Version: $package_version$" "$work/info" || fail "package version"
depends="$(sed -n 's/^ Depends: //p' "$work/info")"
for needed in libc6 libqt6widgets6 libsdl2-2.0-0 libsqlite3-0 zlib1g fonts-liberation; do
  echo "$depends" | grep -q "\b$needed\b" || fail "Depends lacks $needed: $depends"
done
for dependency in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g'); do
  apt-cache show "$dependency" >/dev/null 2>&1 || dpkg-query -W "$dependency" >/dev/null 2>&1 ||
    fail "Depends names $dependency, which is no Debian package here"
done
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/contents"
for f in "${expected[@]}"; do grep -qx "usr/$f" "$work/contents" || fail "package lacks usr/$f"; done

# The package unpacked into a throw-away root runs as installed.
dpkg-deb -x "$deb" "$work/unpacked"
[ "$("$work/unpacked/usr/bin/dualtask" --version)" = "dualtask $build_text" ] || fail "unpacked dualtask"
echo ok
