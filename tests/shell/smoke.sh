#!/usr/bin/env bash
# Window smoke test: the real program under a virtual display with a fresh
# HOME. Passes when the front end, loaded from the embedded assets, has called
# ListProperties through the web view's bridge and got its answer; leaves a
# screenshot of the window and ends the program the way the desktop would.
#
#   tests/shell/smoke.sh <quorvatel binary> <folder for the screenshot>
set -euo pipefail
bin=$(realpath "${1:-build/release/quorvatel}")
out=$(realpath -m "${2:-build/release/smoke}")
mkdir -p "$out"

run() {
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
  # The vendor's server (the update check) is a loopback port where nothing
  # listens: the window must come up without it, and nothing leaves the machine.
  QUORVATEL_SERVER_URL=${QUORVATEL_SERVER_URL:-http://127.0.0.1:9/} \
    QV_TRACE_CALLS=1 "$bin" >"$out/stdout.log" 2>"$out/stderr.log" &
  local pid=$! waited=0
  # Wait (up to 60 s) for the answered call in the program's log.
  until grep -q 'bridge reply ListProperties' "$out/stderr.log"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "smoke: the program ended early"; cat "$out/stderr.log"; return 1
    fi
    if [ "$waited" -ge 600 ]; then
      echo "smoke: no ListProperties call through the bridge within 60 s"; cat "$out/stderr.log"
      kill -TERM "$pid"; return 1
    fi
    sleep 0.1; waited=$((waited + 1))
  done
  # The answer is in; the page paints a moment later. Take screenshots until
  # the web view's area (below the menu bar) shows more than a blank
  # background, up to 30 s.
  local shots=0
  while :; do
    import -window root "$out/window.png"
    [ "$(convert "$out/window.png" -crop 1200x700+0+40 +repage -format %k info:)" -gt 8 ] && break
    shots=$((shots + 1))
    if [ "$shots" -ge 150 ]; then echo "smoke: the page never painted"; kill -TERM "$pid"; return 1; fi
    sleep 0.2
  done
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then echo "smoke: exit status $status"; cat "$out/stderr.log"; return 1; fi
  if grep -q 'bridge reply ListProperties: error' "$out/stderr.log"; then
    echo "smoke: ListProperties failed"; cat "$out/stderr.log"; return 1
  fi
  echo "smoke: window up, ListProperties answered, screenshot in $out/window.png"
}
if [ -n "${QV_SMOKE_HOME:-}" ]; then
  home=$QV_SMOKE_HOME
  run
else
  # Again, under a virtual display of its own.
  QV_SMOKE_HOME=$(mktemp -d)
  # The web view's helper processes may still be writing there for a moment
  # after the program ended.
  trap 'rm -rf "$QV_SMOKE_HOME" 2>/dev/null || { sleep 1; rm -rf "$QV_SMOKE_HOME"; }' EXIT
  export QV_SMOKE_HOME
  xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$bin" "$out"
fi
