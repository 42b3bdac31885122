#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing. Usage: install-deps.sh run|test
set -euo pipefail

# libexif-dev and libical-dev are the anchors bench/exif and bench/calendar measure against; nothing else links them.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libgtest-dev libbenchmark-dev libsqlite3-dev zlib1g-dev
    librsvg2-bin tango-icon-theme libexif-dev libical-dev)
case "${1:-run}" in
    run) packages+=(xvfb xauth x11-utils imagemagick) ;;
    test) packages+=(dbus dbus-bin dbus-daemon) ;;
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
