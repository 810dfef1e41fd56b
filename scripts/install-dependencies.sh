#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (12 or later).
# Runs apt-get as root, or through sudo when it is not root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang llvm libclang-rt-14-dev
  libx11-dev libxext-dev libxdamage-dev libxfixes-dev
  xvfb x11-utils x11-apps xdotool
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  # The decimal unit's cross-target tests: i686 (-m32; not g++-multilib,
  # which conflicts with the cross compilers), s390x and aarch64 under qemu.
  lib32stdc++-12-dev lib32gcc-12-dev libc6-dev-i386 linux-libc-dev:i386
  g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user
)

run() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Wine's 32-bit part comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  run dpkg --add-architecture i386
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  run apt-get update
  run env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
