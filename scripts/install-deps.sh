#!/bin/sh
# Installs every Debian package needed to build, test, benchmark and package Talewick Pro.
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libcurl4-openssl-dev libsqlite3-dev sqlite3 zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth x11-utils imagemagick xdotool
  dbus dbus-x11
  qt6-multimedia-dev libqt6multimedia6 gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-pulseaudio gstreamer1.0-tools pulseaudio pulseaudio-utils
  nginx-light curl aria2 python3 openssl ca-certificates
  desktop-file-utils appstream hicolor-icon-theme xdg-utils librsvg2-bin
  dpkg-dev fakeroot file
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  echo "All build, test and packaging dependencies are installed."
  exit 0
fi

if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  echo "Installing as root through sudo:$missing"
  exec sudo "$0"
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "This script installs Debian packages and must run as root. Run:" >&2
  echo "  sudo $0" >&2
  echo "or install these packages yourself:" >&2
  echo "  sudo apt-get install -y" $missing >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
# nginx-light's package starts a system service on port 80; the tests start their own on loopback.
if command -v systemctl >/dev/null 2>&1; then systemctl disable --now nginx >/dev/null 2>&1 || true; fi
service nginx stop >/dev/null 2>&1 || true
