# Sourced by the package checks: the programs they start, a virtual X server, the windows they wait for and the demo
# login typed into the login window.

pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Ends every program started (their ids in pids).
stop_started() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2> /dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2> /dev/null || true
  done
}

# start_xvfb <folder>: a virtual X server, its display exported in DISPLAY; its number and log are kept in the folder.
start_xvfb() {
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9> "$1/display" > "$1/xvfb.log" 2>&1 &
  pids+=("$!")
  for _ in $(seq 100); do
    [ -s "$1/display" ] && break
    sleep 0.1
  done
  [ -s "$1/display" ] || { cat "$1/xvfb.log" >&2; fail "Xvfb did not start"; }
  export DISPLAY=":$(head -n1 "$1/display")"
}

# wait_window <name> [program id]: the first shown window named so, waited for up to a minute (not longer than the
# program lives, when its id is given). Windows come and go while it is looked for (the login window closes as the
# main window opens), and one gone while xdotool walks the window tree makes that search fail with an X error: it is
# looked for again until the minute is up.
wait_window() {
  local id
  for _ in $(seq 120); do
    if [ -n "${2:-}" ]; then kill -0 "$2" 2> /dev/null || return 1; fi
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.5
  done
  return 1
}

# demo_login <login window>: a demo user logs in: user id, Tab, password, Enter (the password box's Enter moves to
# the OK button), Enter.
demo_login() {
  xdotool windowfocus --sync "$1"
  xdotool type --delay 20 1001
  xdotool key Tab
  xdotool type --delay 20 demo1001
  xdotool key Return
  xdotool key Return
}
