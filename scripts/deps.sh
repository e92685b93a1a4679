#!/usr/bin/env bash
# Installs what Kapsel needs to build, run and test, from Debian packages.
# Does nothing when everything is already there.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev libdeflate-dev libspng-dev
  libx11-dev libxcb1-dev libxcb-xtest0-dev libxcb-shm0-dev libxcb-xfixes0-dev
  libxcb-randr0-dev libxcb-image0-dev libxcb-xkb-dev libxtst-dev libxi-dev libfontconfig-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils x11-apps xdotool openbox trayer
  fonts-ipafont-gothic qt6-translations-l10n qt6-image-formats-plugins imagemagick xclip poppler-utils
  dpkg-dev desktop-file-utils appstream lintian libxml2-utils procps
  libwayland-dev wayland-protocols qt6-wayland sway xwayland x11-xserver-utils grim wtype wl-clipboard dbus jq
)
if [ "${KAPSEL_FUZZ:-0}" = 1 ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
