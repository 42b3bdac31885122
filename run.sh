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

# morvik offers the keymap files an input method installs in $HOME/Applications/valdorina. A home
# without any shows an empty dialog, so the first run uses a demo home with a few of them and a
# stored choice (kept across runs, so a saved change shows the next time).
if [[ -z "$(find "$HOME/Applications/valdorina" -maxdepth 1 -type f ! -name '.*' -print -quit 2>/dev/null)" ]]; then
    demo=$prefix/demo-home
    mkdir -p "$demo/Applications/valdorina" "$demo/Settings"
    for keymap in de-qwertz fr-azerty jp106 us-qwerty; do
        [[ -e "$demo/Applications/valdorina/$keymap" ]] || echo "# keyboard layout $keymap" >"$demo/Applications/valdorina/$keymap"
    done
    [[ -e "$demo/Settings/morvik.conf" ]] || printf '[Keymap]\nLayouts = jp106,us-qwerty\n\n[Settings]\nadaptiveSwitch = true\n' >"$demo/Settings/morvik.conf"
    echo "No keymaps in $HOME/Applications/valdorina: showing morvik in the demo home $demo."
    echo "Run HOME=/path/to/home ./run.sh to use a home that has keymaps."
    export HOME=$demo
fi
echo "morvik: Ctrl+Return saves the chosen keymaps, Escape leaves without saving."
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
