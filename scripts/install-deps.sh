#!/usr/bin/env bash
# Installs the Debian packages a command needs, when any is missing. Usage: install-deps.sh run|test
set -euo pipefail

# Building the tree: the compilers, Qt, zlib, and rsvg-convert with the Tango theme for the pictures.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools zlib1g-dev librsvg2-bin tango-icon-theme)
case "${1:-run}" in
    # run.sh's Release build compiles the benchmarks: Google Benchmark and the anchors they measure
    # against (SQLite for bench/pdtm, Qt's SQLite driver for bench/pim_views, libexif for bench/exif,
    # libical for bench/calendar); then morvik under Xvfb, waited for with xwininfo and pictured with
    # ImageMagick's import.
    run) packages+=(libbenchmark-dev libsqlite3-dev libqt6sql6-sqlite libexif-dev libical-dev xvfb x11-utils imagemagick) ;;
    # test.sh: GoogleTest, a session bus for the cross-process QCop tests, and clang with its
    # sanitizer and libFuzzer runtimes for the clang run and the fuzzers.
    test) packages+=(libgtest-dev dbus-daemon clang libclang-rt-dev) ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
