#!/usr/bin/env bash
# Sourced: starts Xvfb on a free display, exports DISPLAY, stops it on exit.
start_xvfb() {
  local display
  for display in $(seq 91 199); do
    [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ] && continue
    # -noreset: the server would otherwise reset whenever its last client left,
    # refusing the next test program that connects meanwhile.
    Xvfb ":${display}" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
      [ -S "/tmp/.X11-unix/X${display}" ] && break
      sleep 0.1
    done
    if [ -S "/tmp/.X11-unix/X${display}" ]; then
      export DISPLAY=":${display}"
      trap 'kill "$XVFB_PID" 2>/dev/null' EXIT
      return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "no free display for Xvfb" >&2
  return 1
}
