#!/usr/bin/env bash
# Runs the BIDS validator installed by install-bids-validator.sh on a dataset: passes with 0
# errors (warnings are shown), exits 77 when the validator is not installed.
set -euo pipefail

folder="$1"
dataset="$2"
validator="$folder/node_modules/.bin/bids-validator"
if [ ! -x "$validator" ]; then
  echo "SKIP: the BIDS validator is not installed in $folder (see the bids_validator_install test)"
  exit 77
fi
report="$(mktemp)"
messages="$(mktemp)"
trap 'rm -f "$report" "$messages"' EXIT
status=0
# The report on standard output; node's own warnings and the progress display go elsewhere.
"$validator" --json "$dataset" >"$report" 2>"$messages" || status=$?
errors=$(node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const e of r.issues.errors) {
    console.error("ERROR " + e.key + ": " + e.reason);
    for (const f of e.files || []) if (f.file) console.error("  " + f.file.relativePath + (f.evidence ? ": " + f.evidence : ""));
  }
  for (const w of r.issues.warnings) console.error("warning " + w.key + ": " + w.reason);
  console.log(r.issues.errors.length);
 ' "$report") || { cat "$report" "$messages"; echo "FAIL: the validator's report cannot be read"; exit 1; }
echo "bids-validator on $dataset: $errors errors (exit status $status)"
[ "$errors" = 0 ] && [ "$status" = 0 ]
