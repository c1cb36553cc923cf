# shellcheck shell=bash
# A private X server for a shell script, sourced:
#   . tools/lib/xsession.sh
#   xsession_start [WIDTHxHEIGHT]   Xvfb on a free display (default
#                                   1280x1024); exports DISPLAY, sets
#                                   xsession_pid; fails if it did not start
#   xsession_stop                   ends it (safe to call when none runs)
#   xsession_window TITLE_REGEX [SECONDS [PID]]
#                                   prints the id of the first visible
#                                   window whose title matches, once it is
#                                   mapped; fails after SECONDS (20), or
#                                   as soon as process PID has ended
# Needs Xvfb and xdotool.

xsession_pid=

xsession_start() {
  local screen=${1:-1280x1024} numbers
  numbers=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$numbers" >/dev/null 2>&1 &
  xsession_pid=$!
  local _
  for _ in $(seq 100); do
    grep -q '^[0-9][0-9]*$' "$numbers" 2>/dev/null && break
    kill -0 "$xsession_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^[0-9][0-9]*$' "$numbers"; then
    rm -f "$numbers"
    xsession_stop
    echo "xsession: Xvfb did not start" >&2
    return 1
  fi
  DISPLAY=":$(cat "$numbers")"
  export DISPLAY
  rm -f "$numbers"
}

xsession_stop() {
  [ -n "$xsession_pid" ] || return 0
  kill "$xsession_pid" 2>/dev/null
  # Xvfb now and then sits out a SIGTERM; do not wait for it long.
  local _
  for _ in $(seq 40); do
    kill -0 "$xsession_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$xsession_pid" 2>/dev/null
  wait "$xsession_pid" 2>/dev/null
  xsession_pid=
  return 0
}

xsession_window() {
  local pattern=$1 end=$((SECONDS + ${2:-20})) pid=${3:-} window
  while [ "$SECONDS" -lt "$end" ]; do
    window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1) || true
    if [ -n "$window" ]; then
      echo "$window"
      return 0
    fi
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
