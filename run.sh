#!/usr/bin/env bash
# Installs what is missing, builds (Release, the benchmarks too), installs into ./out and starts
# morvik (under Xvfb, with a screenshot in out/screenshot.png, when there is no display).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh run

prefix=$PWD/out
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOZ_BUILD_TESTS=OFF -DOZ_BUILD_BENCH=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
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

# No display: run on a virtual screen of a free number Xvfb picks, wait for morvik's window to show
# and its picture to settle, take the picture and end the program.
work=$(mktemp -d)
app= xvfb=
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
# waitfor <tenths of a second> <command...>: polls until the command succeeds.
waitfor() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
waitfor 100 grep -q . "$work/display" || { echo "Xvfb did not start." >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
QT_QPA_PLATFORM=xcb "$program" &
app=$!
# A window of morvik's (by its class) is mapped.
shown() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/\("morvik" / { print $1 }'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
# Two pictures in a row alike (PNG without its time stamps).
settled() {
    import -window root -define png:exclude-chunks=date,time "$work/now.png" 2>/dev/null || return 1
    cmp -s "$work/now.png" "$work/shot.png" && return 0
    mv "$work/now.png" "$work/shot.png"
    return 1
}
waitfor 300 shown || { echo "morvik's window did not show." >&2; exit 1; }
waitfor 50 settled || echo "morvik's window kept changing; taking its last picture."
mv "$work/shot.png" "$prefix/screenshot.png"
echo "Screenshot: $prefix/screenshot.png"
