#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian 12 package needed to build, run and test Marlinet.
set -e
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config git \
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev \
  portaudio19-dev libasound2 libasound2-dev libasound2-plugins alsa-utils \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  clang libclang-rt-14-dev python3 \
  zlib1g-dev \
  xvfb xdotool fonts-dejavu-core \
  dbus-daemon appstream desktop-file-utils dpkg-dev file lintian \
  mpc python3-mpd >/dev/null
