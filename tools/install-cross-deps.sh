#!/bin/sh
# Installs what cross-building Marlinet for a Raspberry Pi needs on Debian 12 (x86-64): the armhf
# (32-bit) and arm64 cross compilers, the target architectures' libraries through multiarch, and
# qemu-user to run the test programs. The native packages of install-deps.sh stay as they are:
# apt is asked first what it would do, and nothing is installed if it would remove or downgrade
# any installed package.
#   tools/install-cross-deps.sh [armhf] [arm64]     (both when none is named)
set -e
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
arches=${*:-armhf arm64}
apt_get="apt-get -o DPkg::Lock::Timeout=900"

packages="qemu-user file"
for arch in $arches; do
    case $arch in
        armhf) packages="$packages g++-arm-linux-gnueabihf" ;;
        arm64) packages="$packages g++-aarch64-linux-gnu" ;;
        *) echo "unknown architecture: $arch (armhf or arm64)" >&2; exit 2 ;;
    esac
    packages="$packages libc6-dev:$arch libstdc++-12-dev:$arch qt6-base-dev:$arch libgl-dev:$arch \
        portaudio19-dev:$arch libasound2-dev:$arch zlib1g-dev:$arch libgtest-dev:$arch libgmock-dev:$arch \
        libubsan1:$arch libasan8:$arch"
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        $SUDO dpkg --add-architecture "$arch"
    fi
done

$SUDO $apt_get update -qq
# A removal ("Remv") or a downgrade ("Inst pkg [newer] (older ...") would break the native builds.
plan=$($SUDO $apt_get -s install -y --no-install-recommends $packages)
if echo "$plan" | grep -q '^Remv '; then
    echo "installing the cross packages would remove installed packages; nothing installed:" >&2
    echo "$plan" | grep '^Remv ' >&2
    exit 1
fi
# An installed package shows its version in brackets before the one apt would bring.
downgrades=$(echo "$plan" | grep '^Inst ' | while read -r _ pkg old new _; do
    case $old in \[*) ;; *) continue ;; esac
    old=${old#[}; old=${old%]}; new=${new#(}
    if dpkg --compare-versions "$new" lt "$old"; then echo "$pkg $old -> $new"; fi
done)
if [ -n "$downgrades" ]; then
    echo "installing the cross packages would downgrade installed packages; nothing installed:" >&2
    echo "$downgrades" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO $apt_get install -y -qq --no-install-recommends $packages >/dev/null
