#!/usr/bin/env bash
# Installs what the commands need on a Debian 12 machine (the release tried):
#   scripts/install-dependencies.sh run    building and running the Linux program
#   scripts/install-dependencies.sh web    building the web page and serving it
#                                          (scripts/run.sh --web)
#   scripts/install-dependencies.sh        all of that and building and running every test
#                                          (the Windows build, Wine, the sanitizers,
#                                          the window manager, the Wayland compositors,
#                                          KWin and mutter, Emscripten and headless Chromium)
# Runs apt-get as root, or through sudo when it is not root. Without either,
# names the missing packages and the command that installs them, and fails.
set -euo pipefail

# Building and running the Linux program: the compiler, CMake, the X11
# libraries it draws with (Xlib, MIT-SHM, and the XCB side of the Xlib
# connection with XCB's MIT-SHM requests, which pass shared memory as a file
# descriptor), libpng for its screenshot, and the virtual X server it runs on
# where there is no display.
run_packages=(
  build-essential cmake
  libx11-dev libxext-dev libx11-xcb-dev libxcb-shm0-dev libpng-dev
  xvfb x11-utils
  # Wayland: the client library, and libdecor with its cairo plugin for
  # decorations where the compositor draws none (opened at run time); to
  # build, the protocols' XML files, wayland-scanner and libdecor's header.
  libwayland-client0 libdecor-0-0 libdecor-0-plugin-1-cairo
  pkg-config libwayland-dev libwayland-bin wayland-protocols libdecor-0-dev
)

# The web page: Emscripten (its package brings clang, binaryen, node and
# node's acorn module, which its JavaScript optimiser needs), CMake for the
# web preset and make, its generator's build tool (Emscripten only suggests
# it, and without the run list nothing else brings it), and Python's
# http.server to serve the page.
web_packages=(
  emscripten cmake make python3
)

# The tests, benchmarks and fuzzer on top of that.
test_packages=(
  ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  clang llvm libclang-rt-14-dev
  libxdamage-dev libxfixes-dev
  x11-apps xdotool wmctrl openbox
  mingw-w64 g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  # The decimal unit's cross-target tests: i686 (-m32; not g++-multilib,
  # which conflicts with the cross compilers), s390x and aarch64 under qemu.
  lib32stdc++-12-dev lib32gcc-12-dev libc6-dev-i386 linux-libc-dev:i386
  g++-s390x-linux-gnu g++-aarch64-linux-gnu qemu-user
  # The installed program and its Debian package, checked with the desktop's
  # validators (desktop-file-validate, appstreamcli, groff, lintian) and
  # dpkg-shlibdeps; rsvg-convert renders the icon's PNG sizes
  # (scripts/generate_icon_pngs.sh).
  desktop-file-utils appstream groff-base lintian dpkg-dev file librsvg2-bin
  # The Wayland tests and benchmark: headless compositors (sway runs as an
  # unprivileged user through setpriv; xhost lets root's clients into its
  # XWayland) and grim for their pixels; the Wayland libraries and protocols
  # are in the list above.
  weston sway grim xwayland x11-xserver-utils util-linux
  # The tests' own misbehaving compositor is built on libwayland-server
  # (its header comes with libwayland-dev above).
  libwayland-server0
  # The web page (built with the web list's Emscripten) tested and measured
  # in headless Chromium driven through chromedriver by Python's selenium
  # (Debian's python3, which has the module), and tested in headless Firefox
  # too (driven through its own Marionette protocol); the decimal unit's
  # wasm32 cross-target tests run under Emscripten's Node.
  chromium chromium-driver python3-selenium firefox-esr
  # KDE's and GNOME's compositors, headless, each on a private session bus
  # (dbus-run-session); KWin's own decorations (Breeze), without which it
  # draws none around a window; gdbus for KWin's scripting and python3-gi for
  # mutter's remote-desktop interface (the desktop's side of the tests);
  # mutter's default key bindings come with gsettings-desktop-schemas.
  kwin-wayland kwin-style-breeze mutter gsettings-desktop-schemas dbus-daemon libglib2.0-bin python3-gi
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-dependencies.sh [run|web|test]" >&2
    exit 2
    ;;
esac

# Packages of the i386 architecture (Wine's 32-bit part) need it added.
need_i386=no
for package in "${packages[@]}"; do
  [[ "${package}" == *:i386 ]] && need_i386=yes
done
add_i386=no
if [ "${need_i386}" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  add_i386=yes
fi

# The unprivileged user that runs sway for a root caller (sway refuses to run
# as root): a system user without a home or a login shell. Without it,
# scripts/wayland_compositor.sh falls back to nobody.
add_compositor_user() {
  [ "${1}" = test ] && [ "$(id -u)" -eq 0 ] || return 0
  id -u velmoran-compositor >/dev/null 2>&1 && return 0
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin velmoran-compositor
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "${package}" 2>/dev/null | grep -q "install ok installed" || missing+=("${package}")
done
if [ "${#missing[@]}" -eq 0 ] && [ "${add_i386}" = no ]; then
  add_compositor_user "${1:-test}"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-dependencies: these packages are missing: ${missing[*]}" >&2
  echo "Neither root nor sudo is available here to install them. As root, run:" >&2
  if [ "${add_i386}" = yes ]; then
    echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  else
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  fi
  exit 1
fi

if [ "${add_i386}" = yes ]; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
add_compositor_user "${1:-test}"
