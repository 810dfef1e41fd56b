#!/usr/bin/env bash
# The program and the library as `cmake --install` and the Debian package put
# them in place, checked from outside with the desktop's own validators:
#   check_install.sh install <build dir> <work dir>   cmake --install into a prefix
#   check_install.sh debian <build dir> <work dir>    cpack -G DEB, unpacked with dpkg-deb -x
# Nothing is installed into this machine. VERSION (the project's version)
# and SOURCE_DIR come from the environment.
set -euo pipefail
mode=$1
build=$2
work=$3
: "${VERSION:?}" "${SOURCE_DIR:?}"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file a prefix must hold, relative to it; the library's directory
# (lib or lib/<multiarch>) is matched as LIBDIR.
expected_files() {
  cat <<FILES
bin/velmoran
include/velmoran/decimal.h
include/velmoran/decimal_version.h
LIBDIR/cmake/velmoran_decimal/velmoran_decimal-config-version.cmake
LIBDIR/cmake/velmoran_decimal/velmoran_decimal-config.cmake
LIBDIR/cmake/velmoran_decimal/velmoran_decimal-targets-release.cmake
LIBDIR/cmake/velmoran_decimal/velmoran_decimal-targets.cmake
LIBDIR/libvelmoran_decimal.a
LIBDIR/pkgconfig/velmoran-decimal.pc
share/applications/velmoran.desktop
share/doc/velmoran/CHANGELOG.md
share/doc/velmoran/LICENSE
share/doc/velmoran/README.md
$(for size in 128 16 24 256 32 48 64; do echo "share/icons/hicolor/${size}x${size}/apps/velmoran.png"; done)
share/icons/hicolor/scalable/apps/velmoran.svg
share/man/man1/velmoran.1.gz
share/metainfo/org.velmoran.velmoran.metainfo.xml
FILES
}

# The files under $1 against the list, plus any given as $2...
check_files() {
  local prefix=$1
  shift
  local libdir
  libdir=$(cd "${prefix}" && dirname "$(find . -name libvelmoran_decimal.a | head -n 1)" | sed 's|^\./||')
  [ -n "${libdir}" ] && [ "${libdir}" != . ] || fail "no libvelmoran_decimal.a under ${prefix}"
  local want got
  want=$({ expected_files | sed "s|^LIBDIR/|${libdir}/|"; [ "$#" = 0 ] || printf "%s\n" "$@"; } | LC_ALL=C sort)
  got=$(cd "${prefix}" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  if [ "${want}" != "${got}" ]; then
    diff <(echo "${want}") <(echo "${got}") >&2 || true
    fail "the installed files differ from the expected ones (expected first)"
  fi
}

# The desktop entry, AppStream metadata, man page and icons under $1.
validate_desktop_files() {
  local share=$1/share
  # Clean: not even a hint or a pedantic note.
  local said
  said=$(desktop-file-validate "${share}/applications/velmoran.desktop" 2>&1) || fail "desktop-file-validate: ${said}"
  [ -z "${said}" ] || fail "desktop-file-validate: ${said}"
  said=$(appstreamcli validate --no-net --pedantic "${share}/metainfo/org.velmoran.velmoran.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: ${said}"
  if echo "${said}" | grep -q '^[EWIP]: '; then fail "appstreamcli validate: ${said}"; fi
  local warnings
  warnings=$(zcat "${share}/man/man1/velmoran.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
  [ -z "${warnings}" ] || fail "groff -man -ww -z: ${warnings}"
  zcat "${share}/man/man1/velmoran.1.gz" | grep -q "^\.TH VELMORAN 1 .*\"Velmoran ${VERSION}\"" ||
    fail "the man page does not name version ${VERSION}"
  for size in 16 24 32 48 64 128 256; do
    file "${share}/icons/hicolor/${size}x${size}/apps/velmoran.png" | grep -q "PNG image data, ${size} x ${size}," ||
      fail "the ${size}x${size} icon is not a ${size} x ${size} PNG"
  done
  # The entry names the icon and the launchable the metadata says.
  grep -qx 'Icon=velmoran' "${share}/applications/velmoran.desktop" || fail "Icon is not velmoran"
  grep -q '<launchable type="desktop-id">velmoran.desktop</launchable>' \
    "${share}/metainfo/org.velmoran.velmoran.metainfo.xml" || fail "the metadata's launchable is not velmoran.desktop"
}

# The program at $1 opens its window on a private Xvfb; the window's WM_CLASS
# class must be the desktop entry's StartupWMClass ($2), by which desktops
# match the window to the entry.
check_window_class() {
  local program=$1 wm_class=$2
  # shellcheck source=../../scripts/virtual_x_server.sh
  source "${SOURCE_DIR}/scripts/virtual_x_server.sh"
  start_virtual_x_server "${work}/xvfb.log" || fail "no Xvfb"
  "${program}" >"${work}/program.log" 2>&1 &
  local pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --pid "${pid}" --name '^Velmoran$' | head -n 1) || true
  local class
  class=$(xprop -id "${window:-0}" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p')
  kill "${pid}" 2>/dev/null || true
  wait "${pid}" 2>/dev/null || true
  stop_virtual_x_server
  [ -n "${window}" ] || { cat "${work}/program.log" >&2; fail "no window Velmoran appeared"; }
  [ "${class}" = "${wm_class}" ] || fail "the window's WM_CLASS class is '${class}', the desktop entry's StartupWMClass '${wm_class}'"
  echo "window class ${class}: the desktop entry's StartupWMClass"
}

rm -rf "${work}"
mkdir -p "${work}"
case "${mode}" in
  install)
    prefix="${work}/prefix"
    cmake --install "${build}" --prefix "${prefix}" >"${work}/install.log"
    check_files "${prefix}"
    validate_desktop_files "${prefix}"
    [ "$("${prefix}/bin/velmoran" --version)" = "velmoran ${VERSION}" ] || fail "the installed velmoran --version"
    wm_class=$(sed -n 's/^StartupWMClass=//p' "${prefix}/share/applications/velmoran.desktop")
    check_window_class "${prefix}/bin/velmoran" "${wm_class}"
    ;;

  debian)
    cpack -G DEB --config "${build}/CPackConfig.cmake" -B "${work}/cpack" >"${work}/cpack.log" 2>&1 ||
      { cat "${work}/cpack.log" >&2; fail "cpack -G DEB"; }
    package=$(find "${work}/cpack" -maxdepth 1 -name 'velmoran_*.deb')
    [ -n "${package}" ] || fail "no velmoran_*.deb made"
    echo "${package##*/}"
    dpkg-deb --info "${package}"
    [ "$(dpkg-deb --field "${package}" Package)" = velmoran ] || fail "the package is not named velmoran"
    [ "$(dpkg-deb --field "${package}" Version)" = "${VERSION}-1" ] || fail "the package's version is not ${VERSION}-1"
    # The run-time dependencies come from the binaries: the C++ runtime and
    # the X libraries the program draws with.
    depends=$(dpkg-deb --field "${package}" Depends)
    depended=$(echo "${depends}" | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    for library in libc6 libstdc++6 libx11-6 libxext6 libx11-xcb1 libxcb-shm0; do
      echo "${depended}" | grep -qxF "${library}" || fail "Depends lacks ${library}: ${depends}"
    done
    dpkg-deb -x "${package}" "${work}/root"
    check_files "${work}/root/usr" share/doc/velmoran/copyright share/doc/velmoran/changelog.Debian.gz
    validate_desktop_files "${work}/root/usr"
    [ "$("${work}/root/usr/bin/velmoran" --version)" = "velmoran ${VERSION}" ] || fail "the unpacked velmoran --version"
    # No lintian error (its warnings are printed, and allowed).
    lintian --fail-on error "${package}" 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error "${package}" >/dev/null 2>&1 || fail "lintian reports errors"
    ;;

  *)
    fail "unknown mode ${mode}"
    ;;
esac
echo "${mode}: ok"
