# Sourced by the end-to-end scripts, after `set -euo pipefail`, with the script's arguments (the
# program, then the store tool): a work folder and an X server of their own, a fresh store and
# program folder, and the steps an operator and a participant take through the first two screens.

dualtask="$1"
store_tool="$2"
build_dir="$(dirname "$dualtask")"

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
helper_pid=""
mounted=""
e2e_cleanup() {
  [ -n "$program_pid" ] && kill -9 "$program_pid" 2>/dev/null || true
  [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap e2e_cleanup EXIT

# Every log the script collected in the work folder goes with the failure.
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.log; do [ -f "$f" ] && sed "s|^|  $(basename "$f"): |" "$f" >&2; done
  exit 1
}

# An X server on a display nobody uses; arguments replace the one 1024 x 768 screen. -noreset:
# the scripts kill the program on purpose, and this Xvfb can crash when it resets itself after
# its last client is gone.
start_xvfb() {
  local display="" n
  for n in $(seq 90 190); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || fail "no free X display"
  if [ "$#" = 0 ]; then set -- -screen 0 1024x768x24; fi
  # Its own output goes with a failure too: an X server that died says why there.
  Xvfb "$display" -noreset "$@" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
}

# A fresh store and program folder holding the program's own files, the display paced by the
# clock model. With --capture-audio the sound goes to $work/audio.raw instead of nowhere.
store="E2E"
prepare_program_folder() {
  export DUALTASK_REGISTRY="$work/registry.sqlite"
  export DUALTASK_HOME="$work/home"
  export DUALTASK_DISPLAY="clock:60"
  if [ "${1:-}" = --capture-audio ]; then
    export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
  else
    export SDL_AUDIODRIVER=dummy
  fi
  mkdir -p "$DUALTASK_HOME"
  local f
  for f in DualTaskInstruction.bmp DualTaskInstructionDeadline.bmp DualTaskError.wav; do
    cp "$build_dir/$f" "$DUALTASK_HOME/" || fail "missing $f next to the program"
  done
  "$store_tool" set "$store" DURATION EXERCISE_TASK 0
  "$store_tool" set "$store" SESSION USER_ID 7
  "$store_tool" set "$store" WINDOW SHOW_MAXIMIZED 1
}

# The usual start of a script: an X server, a fresh program folder (its options as for
# prepare_program_folder) and a real run of `seconds`.
start_session_setup() {
  local seconds="$1"
  shift
  start_xvfb
  prepare_program_folder "$@"
  "$store_tool" set "$store" DURATION DUAL_TASK "$seconds"
}

# A trigger box on a pseudo-terminal: a recorder keeps what the program sends in
# $work/received.bin, its terminal's name is in $work/box_name, and the store's trigger output
# points at it.
start_marker_box() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/../tools/pty_recorder.py" "$work/box_name" \
    "$work/received.bin" &
  helper_pid=$!
  for _ in $(seq 1 50); do [ -s "$work/box_name" ] && break; sleep 0.1; done
  [ -s "$work/box_name" ] || fail "no pseudo-terminal for the box"
  "$store_tool" set "$store" TRIGGER OUTPUT serial
  "$store_tool" set "$store" TRIGGER PORT "$(cat "$work/box_name")"
}

# A scripted start in the background, its output in $work/<name>.log.
start_program() {
  "$dualtask" t 3 "$store" >"$work/$1.log" 2>&1 &
  program_pid=$!
}

window_shown() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true; }

wait_for_window() {
  for _ in $(seq 1 300); do
    [ -n "$(window_shown "$1")" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || fail "program ended while waiting for '$1'"
    sleep 0.1
  done
  fail "window '$1' did not appear"
}

# Clicks the instruction screen's Ok (centred below the picture) and the task information
# screen's Ok (below the centred 601 x 180 text panel of the full screen): the run starts.
start_run() {
  confirm_instruction
  wait_for_window "Task information"
  sleep 0.5
  xdotool mousemove 511 $(( (768 - 180) / 2 + 180 + 10 + 12 )) click 1
}

# Clicks the instruction screen's Ok.
confirm_instruction() {
  wait_for_window "Instruction"
  sleep 0.5
  local ix iy iw ih picture_h top button_top
  read -r ix iy iw ih < <(xdotool search --onlyvisible --name "^Instruction\$" getwindowgeometry --shell |
    awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}')
  # The picture's height from its bitmap header (bottom-up bitmaps store it positive).
  picture_h=$(od -An -t d4 -j 22 -N 4 "$DUALTASK_HOME/DualTaskInstructionDeadline.bmp" | tr -d ' -')
  top=$(( (ih - picture_h - 29 - 20) / 2 )); [ "$top" -lt 0 ] && top=0
  button_top=$(( top + picture_h + 10 )); [ "$button_top" -gt $(( ih - 39 )) ] && button_top=$(( ih - 39 ))
  xdotool mousemove $(( ix + iw / 2 )) $(( iy + button_top + 14 )) click 1
}

# The participant moves the mouse along the line and answers a few probes.
answer_a_few_probes() {
  for i in $(seq 1 8); do
    xdotool mousemove $(( 480 + (i % 3) * 20 )) 400
    sleep 0.3
    xdotool key Down
    sleep 0.3
    xdotool key Left
  done
}

# Waits for the program's end, confirming every box it shows meanwhile, and sets `status`. A run
# lasts seconds of refreshes; a busy machine stretches that, so this allows much more.
wait_for_end() {
  local name id
  for _ in $(seq 1 1200); do
    kill -0 "$program_pid" 2>/dev/null || break
    for name in "I/O Error" "Saving the log" "Dual task error"; do
      id=$(window_shown "$name")
      [ -n "$id" ] && xdotool windowfocus "$id" key Return 2>/dev/null || true
    done
    sleep 0.1
  done
  kill -0 "$program_pid" 2>/dev/null && fail "program did not end by itself"
  status=0
  wait "$program_pid" || status=$?
  program_pid=""
}
