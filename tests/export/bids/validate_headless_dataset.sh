#!/usr/bin/env bash
# The dataset made by headless sessions passes the official validator with 0 errors.
set -euo pipefail
maker="$1"
validator_folder="$2"
root="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$maker" "$work/"
"$root/scripts/validate-bids.sh" "$validator_folder" "$work/bids"
