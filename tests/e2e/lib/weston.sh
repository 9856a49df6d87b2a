# Sourced after common.sh by the scripts that need a Wayland compositor: weston 10 on a socket and
# a runtime folder of the script's own, headless or as a window of the script's Xvfb. Without
# weston the script is skipped (status 77).

weston_pid=""
weston_cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  e2e_cleanup
}
trap weston_cleanup EXIT

# Qt's Wayland plugin is built without frame pointers: LeakSanitizer's fast unwinding stops inside
# libwayland-client, so its suppressions could not tell the plugin's process-long globals from a
# leak of the program's own connection. The full unwinding costs only these scripts.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"; fi

# start_weston headless|x11 [weston options]: exports XDG_RUNTIME_DIR and WAYLAND_DISPLAY.
start_weston() {
  local backend="$1"
  shift
  if ! command -v weston >/dev/null 2>&1; then
    echo "SKIP: weston is not installed (Debian weston)"
    exit 77
  fi
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export WAYLAND_DISPLAY="dualtask-wayland-$$"
  weston --backend="$backend-backend.so" --socket="$WAYLAND_DISPLAY" --idle-time=0 "$@" \
    >"$work/weston.log" 2>&1 &
  weston_pid=$!
  for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && return 0
    kill -0 "$weston_pid" 2>/dev/null || fail "weston ended at its start"
    sleep 0.05
  done
  fail "weston's socket never appeared"
}

# A native Wayland session of `seconds` in store $store: an Xvfb with weston's X11 back end as its
# window (xdotool's input reaches weston through it), a fresh program folder, the display back end
# and the window system left to the program's own choice.
start_weston_session() {
  local seconds="$1"
  start_xvfb -screen 0 1280x1024x24
  start_weston x11 --width=1200 --height=950
  prepare_program_folder
  export DUALTASK_DISPLAY=auto
  unset QT_QPA_PLATFORM DUALTASK_PLATFORM
  "$store_tool" set "$store" DURATION DUAL_TASK "$seconds"
}

# Waits until the program ($program_pid, its output in $work/$1.log) has started its display back
# end.
wait_for_back_end() {
  for _ in $(seq 1 200); do
    grep -q "^Display back end:" "$work/$1.log" && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended at its start"
    sleep 0.05
  done
  fail "the display back end did not start"
}
