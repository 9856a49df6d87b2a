#!/usr/bin/env bash
# Installs the Debian packages that are missing for what this computer is to do:
#   ensure-deps.sh            build the program and run its tests (./test)
#   ensure-deps.sh --build    build and run the program only (./run, an install from source)
#   ensure-deps.sh --runtime  run a program built elsewhere (a station that gets the package or
#                             a copied build; the package's own Depends name the same libraries)
set -euo pipefail

mode="${1:-test}"
runtime=(
  libqt6widgets6 libqt6gui6 libsqlite3-0 libsdl2-2.0-0 libdrm2 libxcb1
  libxcb-present0 libxcb-randr0 libxcb-xfixes0 libxcb-shm0 zlib1g fonts-liberation
)
build=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libsqlite3-dev libsdl2-dev libdrm-dev libxcb-present-dev libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-shm0-dev libxcb-composite0-dev zlib1g-dev libwayland-dev wayland-protocols libxkbcommon-dev
  fonts-liberation python3
)
tests=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick locales python3-pandas clang-format lintian
  desktop-file-utils man-db openbox xcompmgr weston xwayland qt6-wayland
  # The cluster recipes' test: a one-node Slurm of its own, and GNU parallel.
  slurm-wlm munge parallel
)
case "$mode" in
  --runtime) packages=("${runtime[@]}") ;;
  --build) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${tests[@]}") ;;
  *) echo "usage: ensure-deps.sh [--build | --runtime]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The result files must not change under a decimal-comma locale; the tests check that with nl_NL.
ensure_test_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^nl_NL\.utf-\?8$'; then
    echo "Generating the nl_NL.UTF-8 locale for the tests"
    as_root localedef -i nl_NL -f UTF-8 nl_NL.UTF-8 || echo "warning: could not generate nl_NL.UTF-8"
  fi
}

# The BIDS validator the tests run comes from the npm registry; a node installed from elsewhere
# (with its own npm) is used as it is.
if [ "$mode" = test ] && ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ "$mode" = test ]; then ensure_test_locale; fi
