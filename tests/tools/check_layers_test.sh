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

# What a hurried change writes, each one named with its file and line.
expect "an upward include by a relative path" 1 \
  'src/timing/timer.cpp:2: "../experiment/form.h" runs up from layer .rules.' "$(tree relative \
  'timing/timer.cpp=#include "core/host.h"
#include "../experiment/form.h"' 'experiment/form.h=#pragma once' 'core/host.h=#pragma once')"
expect "a relative path that stays in its folder" 0 '^$' "$(tree beside \
  'recording/list.cpp=#include "journal/ring.h"' 'recording/journal/ring.h=#pragma once')"
expect "a relative path out of the tree" 1 'src/timing/timer.cpp:1: "../../tests/fake.h" reaches outside src/' \
  "$(tree outside 'timing/timer.cpp=#include "../../tests/fake.h"')"
expect "an upward include in angle brackets" 1 \
  'src/timing/timer.cpp:1: <experiment/session.h> runs up' "$(tree angle \
  'timing/timer.cpp=#include <experiment/session.h>')"
expect "an include of a macro" 1 'src/experiment/form.cpp:1: includes the macro FORM_HEADER' \
  "$(tree macro 'experiment/form.cpp=#include FORM_HEADER')"
expect "an upward include in a .hpp file" 1 'src/timing/timer.hpp:1: "experiment/form.h" runs up' \
  "$(tree hpp 'timing/timer.hpp=#include "experiment/form.h"')"
expect "an upward include in a .inc file" 1 'src/timing/table.inc:1: "app/entry.h" runs up' \
  "$(tree inc 'timing/table.inc=#include "app/entry.h"')"
expect "a device header in the session" 1 \
  'src/experiment/form.cpp:1: device header <sqlite3.h> outside platform/' \
  "$(tree device 'experiment/form.cpp=#include <sqlite3.h>')"
expect "a DRM header in the simulation" 1 \
  'src/simulation/run.cpp:1: device header <xf86drmMode.h> outside platform/' \
  "$(tree drm 'simulation/run.cpp=#include <xf86drmMode.h>')"
expect "device headers in a back end" 0 '^$' "$(tree backend \
  'platform/store/sqlite.cpp=#include <sqlite3.h>' 'platform/display/drm.cpp=#include <xf86drm.h>')"
expect "a Qt header in quotes" 1 'src/recording/log.cpp:1: Qt header "QString" outside a qt/ folder' \
  "$(tree qtquoted 'recording/log.cpp=#include "QString"')"

expect "a folder in no layer" 1 "folder 'widgets' is in no layer" \
  "$(tree unknown 'widgets/w.cpp=int x;')"

# Namespaces follow folders: a back end in platform/<x>/ is dualtask::<x>, the program's own
# folders dualtask; elsewhere a file only declares the names it points to.
expect "namespaces that follow their folders" 0 '^$' "$(tree namespaces \
  'platform/display/present.h=namespace dualtask::timing {
class DisplayBackEnd;
enum class TThreadPriority : int;
}
namespace dualtask::display {
namespace {
int Frames() { return 0; }
}  // namespace
class Present {};
}  // namespace dualtask::display' \
  'report/qt/painter.h=class QPainter;
namespace dualtask::report::plot {
struct Axis {};
}' \
  'platform/qt/stamps.h=namespace dualtask {
struct Stamps {};
}' \
  'experiment/session.h=namespace dualtask {
namespace report {
class Output;
}
class Session {
  struct Part {};
};
}' \
  'tools/tool.cpp=namespace {
int Run() { return 0; }
}  // namespace
int main() { return Run(); }')"
expect "a back end defining in the namespace of what it implements" 1 \
  'src/platform/display/clock.h:2: defines in dualtask::timing; a file in its folder is in dualtask::display' \
  "$(tree backend_namespace 'platform/display/clock.h=namespace dualtask::timing {
class ClockDisplay {};
}')"
expect "the program's own code in a folder's namespace" 1 \
  'src/experiment/run.cpp:4: defines in dualtask::timing; a file in its folder is in dualtask ' \
  "$(tree own_namespace 'experiment/run.cpp=namespace dualtask {
class Run;
namespace timing {
void Reopened() {}
}
}')"
expect "a definition in the global namespace" 1 \
  'src/sound/wave.h:1: defines in the global namespace; a file in its folder is in dualtask::sound' \
  "$(tree global_namespace 'sound/wave.h=struct WaveFormat {};')"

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
  "$(tree known3 'timing/timer.cpp=#pragma once')" "$known"

[ "$failures" -eq 0 ] && echo "all layer check cases passed"
exit "$failures"
