#!/usr/bin/env bash
# Installs what is missing, builds, installs into ./out and starts morvik (under Xvfb, with a
# screenshot in out/screenshot.png, when there is no display).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh run

prefix=$PWD/out
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOZ_BUILD_TESTS=OFF -DOZ_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j "$(nproc)"
cmake --install build >/dev/null
echo "Installed into $prefix: libraries in lib/, headers in include/, the Oz CMake package in lib/cmake/Oz."

program=$prefix/bin/morvik
if [[ ! -x "$program" ]]; then
    echo "morvik is not built yet; nothing to start."
    exit 0
fi

# The install prefix doubles as the install folder: pics/ and plugins/ lie under it.
export QPEDIR=${QPEDIR:-$prefix}
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$program"
fi

# No display: run on a virtual screen, take a picture of it and end the program.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$program" &
app=$!
sleep 4
import -window root "$prefix/screenshot.png"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "Screenshot: $prefix/screenshot.png"
