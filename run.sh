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
display=":${MORVANE_DISPLAY:-57}"
port="${MORVANE_VNC_PORT:-5957}"
passfile="${HOME}/.morvane-vnc-password"
if [ ! -s "$passfile" ]; then
  umask 077
  head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 12 > "$passfile"
fi
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill ${wm_pid:-} ${vnc_pid:-} $xvfb_pid 2>/dev/null || true' EXIT
sleep 1
# A window manager, so that drop-down lists, tooltips and dialogs draw as
# they should and windows can be moved.
DISPLAY="$display" openbox >/dev/null 2>&1 &
wm_pid=$!
x11vnc -display "$display" -localhost -rfbport "$port" -forever -shared -quiet \
  -passwdfile "$passfile" >/dev/null 2>&1 &
vnc_pid=$!
echo "Connect a VNC viewer to 127.0.0.1:${port}; the password is in ${passfile}."
DISPLAY="$display" "$program"
