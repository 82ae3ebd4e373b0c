#!/usr/bin/env bash
# Installs what is missing, builds a Release build and starts Morvane.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ensure_packages
else
  ensure_packages xvfb x11vnc xauth openbox
fi

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)" --target morvane
program=build-release/morvane

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

echo "No display found: Morvane starts on a virtual display that only this machine can reach."
state=$(mktemp -d)
passfile="${HOME}/.morvane-vnc-password"
if [ ! -s "$passfile" ]; then
  (umask 077; head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 12 > "$passfile")
fi
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Xvfb chooses a display number nobody uses and writes it to us once it
# accepts connections, so the program never lands on somebody else's display.
exec 3>"$state/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
  [ -s "$state/display" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "Xvfb did not start." >&2; exit 1; }
  sleep 0.1
done
[ -s "$state/display" ] || { echo "Xvfb did not start." >&2; exit 1; }
display=":$(tr -dc '0-9' < "$state/display")"

# A window manager, so that drop-down lists, tooltips and dialogs draw as
# they should and windows can be moved.
DISPLAY="$display" openbox >/dev/null 2>&1 &
pids+=($!)

# The VNC server looks for a free port itself and names it on its output.
x11vnc -display "$display" -localhost -autoport 5957 -forever -shared \
  -passwdfile "$passfile" >"$state/vnc" 2>/dev/null &
pids+=($!)
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT=\([0-9][0-9]*\)$/\1/p' "$state/vnc" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "${pids[2]}" 2>/dev/null || break
  sleep 0.1
done
echo "Display ${display}."
if [ -n "$port" ]; then
  echo "Connect a VNC viewer to 127.0.0.1:${port}; the password is in ${passfile}."
else
  echo "The VNC server did not start; the program runs on ${display} without it." >&2
fi
DISPLAY="$display" "$program"
