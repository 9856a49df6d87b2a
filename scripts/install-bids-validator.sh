#!/usr/bin/env bash
# Installs the official BIDS validator (the npm package, a fixed version) into a folder of the
# build, once. Exits 77 (a skip for CTest) only when npm is missing or the registry cannot be
# reached, saying so.
set -euo pipefail

mkdir -p "$1"
folder="$(cd "$1" && pwd)"
version="1.15.0"
validator="$folder/node_modules/.bin/bids-validator"

installed=""
[ -f "$folder/node_modules/bids-validator/package.json" ] &&
  installed="$(node -p "require('$folder/node_modules/bids-validator/package.json').version" 2>/dev/null || true)"
if [ -x "$validator" ] && [ "$installed" = "$version" ]; then
  echo "bids-validator $version is installed in $folder"
  exit 0
fi

if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "SKIP: npm or node is not installed, so the BIDS validator cannot be installed"
  exit 77
fi
if ! npm view --fetch-retries=1 --fetch-timeout=30000 "bids-validator@$version" version >/dev/null 2>&1; then
  echo "SKIP: the npm registry cannot be reached ($(npm config get registry)), so the BIDS validator cannot be installed"
  exit 77
fi


echo "Installing bids-validator $version into $folder (a few minutes on a fresh build)"
npm install --prefix "$folder" --no-audit --no-fund --no-save --loglevel=error "bids-validator@$version"
"$validator" --version
