#!/usr/bin/env bash
# Installs the Debian 12 packages the player and its test suite need, only those missing.
#   scripts/install-deps.sh          build and run the player
#   scripts/install-deps.sh --tests  also everything the test suite starts (X server, sound server ...)
set -euo pipefail

build_pkgs=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-translations-l10n
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libpulse-dev libxcb1-dev libxcb-screensaver0-dev libfontconfig-dev fonts-liberation
)
test_pkgs=(
  xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick pulseaudio pulseaudio-utils sox procps
  clang libclang-rt-14-dev
  dpkg-dev lintian desktop-file-utils appstream librsvg2-bin
  pipewire pipewire-pulse wireplumber dbus playerctl
  weston xwayland qt6-wayland
)

pkgs=("${build_pkgs[@]}")
[ "${1:-}" = "--tests" ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
