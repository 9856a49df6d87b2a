#!/usr/bin/env bash
# The layer check on small source trees: a clean one passes, and each kind of fault is named with
# its file and line.
set -euo pipefail
check="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0

tree() {  # tree NAME FILE=LINE... : a source tree whose files each hold one line
  local root="$tmp/$1"; shift
  mkdir -p "$root"
  for spec in "$@"; do
    mkdir -p "$root/$(dirname "${spec%%=*}")"
    printf '%s\n' "${spec#*=}" >"$root/${spec%%=*}"
  done
  echo "$root"
}

expect() {  # expect NAME STATUS PATTERN TREE [KNOWN_FILE]
  local name="$1" status="$2" pattern="$3" root="$4" known="${5:-/dev/null}" out rc=0
  out="$(python3 "$check" "$root" "$known")" || rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: status $rc, output:"; echo "$out"; failures=$((failures + 1))
  fi
}

expect "downward includes pass" 0 '^$' "$(tree clean \
  'core/host.h=#pragma once' \
  'timing/timer.h=#include "core/host.h"' \
  'experiment/form.cpp=#include "timing/timer.h"' \
  'experiment/qt/window.cpp=#include <QWidget>' \
  'app/qt/main.cpp=#include "experiment/qt/window.h"' \
  'tools/qt/report.cpp=#include <QImage>')"
expect "an upward include" 1 'src/timing/timer.cpp:1: "experiment/form.h" runs up' "$(tree up \
  'timing/timer.cpp=#include "experiment/form.h"' 'experiment/form.h=#pragma once')"
expect "two folders of one layer" 1 'share the layer' "$(tree sibling \
  'timing/timer.cpp=#include "params/store.h"' 'params/store.h=#pragma once')"
expect "a cycle between subfolders" 1 'cycle between folders recording, recording/journal' \
  "$(tree cycle 'recording/list.h=#include "recording/journal/ring.h"' \
                'recording/journal/ring.h=#include "recording/list.h"')"
expect "Qt outside its folders" 1 'src/experiment/form.cpp:1: Qt header <QString>' \
  "$(tree qt 'experiment/form.cpp=#include <QString>')"
expect "Qt code from plain code" 1 'includes the Qt code "report/qt/painter.h"' \
  "$(tree qtcode 'tools/report.cpp=#include "report/qt/painter.h"')"
expect "a folder in no layer" 1 "folder 'widgets' is in no layer" \
  "$(tree unknown 'widgets/w.cpp=int x;')"

# A known finding does not fail, whatever its line; a new one beside it does; a mended one is named.
known="$tmp/known.txt"
printf '# old ones\nsrc/timing/timer.cpp: "experiment/form.h" runs up from layer '"'"'rules'"'"' (timing/) to layer '"'"'session'"'"' (experiment/)\n' >"$known"
expect "a known upward include" 0 '^$' "$(tree known1 \
  'timing/timer.cpp=#include "core/host.h"
#include "experiment/form.h"' 'experiment/form.h=#pragma once' 'core/host.h=#pragma once')" "$known"
expect "a new one beside a known one" 1 'src/timing/clock.cpp:1: "experiment/form.h" runs up' \
  "$(tree known2 'timing/timer.cpp=#include "experiment/form.h"' \
                 'timing/clock.cpp=#include "experiment/form.h"' 'experiment/form.h=#pragma once')" "$known"
expect "a mended one is named" 0 'mended, remove from known.txt: src/timing/timer.cpp' \
  "$(tree known3 'timing/timer.cpp=int x;')" "$known"

[ "$failures" -eq 0 ] && echo "all layer check cases passed"
exit "$failures"
