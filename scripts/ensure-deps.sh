#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libsqlite3-dev libsdl2-dev libdrm-dev libxcb-present-dev libxcb-randr0-dev libxcb-xfixes0-dev
  libxcb-shm0-dev libxcb-composite0-dev zlib1g-dev libwayland-dev wayland-protocols libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick fonts-liberation locales python3 python3-pandas
  clang-format
  xcompmgr weston xwayland qt6-wayland
  # The cluster recipes' test: a one-node Slurm of its own, and GNU parallel.
  slurm-wlm munge parallel
)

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
if ! command -v npm >/dev/null 2>&1; then packages+=(nodejs npm); fi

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
ensure_test_locale
