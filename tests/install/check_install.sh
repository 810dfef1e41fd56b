#!/usr/bin/env bash
# The program and the library as `cmake --install` and the Debian packages
# put them in place, checked from outside with the desktop's own validators:
#   check_install.sh install <build dir> <work dir>   cmake --install into a prefix, all of it
#                                                     and each install component alone; the
#                                                     installed program's window on Xvfb and sway
#   check_install.sh debian <build dir> <work dir>    cpack -G DEB: one package per part,
#                                                     each unpacked with dpkg-deb -x and linted
#   check_install.sh shared <source dir> <work dir>    the program built with the library shared
#                                                     (BUILD_SHARED_LIBS=ON): both checks above, and
#                                                     the installed program finds its library
# Nothing is installed into this machine (scripts/check_debian_packages.sh
# does that, by hand). VERSION and RELEASE_DATE (the project's), LIBDIR
# (the install's library directory), SHARED (ON when the library is built
# shared) and SOURCE_DIR come from the environment, and for `shared` CXX
# and GENERATOR.
set -euo pipefail
mode=$1
build=$2
work=$3
: "${VERSION:?}" "${RELEASE_DATE:?}" "${LIBDIR:?}" "${SHARED:?}" "${SOURCE_DIR:?}"
major=${VERSION%%.*}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The files each install component puts under the prefix.
component_files() {
  case "$1" in
    program)
      cat <<FILES
bin/velmoran
share/applications/velmoran.desktop
$(for size in 128 16 24 256 32 48 64; do echo "share/icons/hicolor/${size}x${size}/apps/velmoran.png"; done)
share/icons/hicolor/scalable/apps/velmoran.svg
share/man/man1/velmoran.1.gz
share/metainfo/org.velmoran.velmoran.metainfo.xml
FILES
      ;;
    documentation)
      printf 'share/doc/velmoran/%s\n' README.md CHANGELOG.md LICENSE
      # The pages the README links to, where its links find them.
      grep -oE '\]\(docs/[^)#]+' "${SOURCE_DIR}/README.md" | sed 's|^](|share/doc/velmoran/|' | sort -u
      ;;
    decimal_runtime)
      if [ "${SHARED}" = ON ]; then
        printf '%s\n' "${LIBDIR}/libvelmoran_decimal.so.${major}" "${LIBDIR}/libvelmoran_decimal.so.${VERSION}"
      fi
      ;;
    decimal_development)
      cat <<FILES
include/velmoran/decimal.h
include/velmoran/decimal_version.h
${LIBDIR}/cmake/velmoran_decimal/velmoran_decimal-config-version.cmake
${LIBDIR}/cmake/velmoran_decimal/velmoran_decimal-config.cmake
${LIBDIR}/cmake/velmoran_decimal/velmoran_decimal-targets-release.cmake
${LIBDIR}/cmake/velmoran_decimal/velmoran_decimal-targets.cmake
${LIBDIR}/pkgconfig/velmoran-decimal.pc
FILES
      if [ "${SHARED}" = ON ]; then echo "${LIBDIR}/libvelmoran_decimal.so"; else echo "${LIBDIR}/libvelmoran_decimal.a"; fi
      ;;
  esac
}
components="program documentation decimal_runtime decimal_development"

# The files (and symbolic links) under the prefix $1 against those of the
# components $2 (a list), plus any given as $3...
check_files() {
  local prefix=$1 parts=$2
  shift 2
  local want got part
  want=$({ for part in ${parts}; do component_files "${part}"; done; [ "$#" = 0 ] || printf "%s\n" "$@"; } |
    LC_ALL=C sort)
  got=""
  if [ -d "${prefix}" ]; then
    got=$(cd "${prefix}" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
  fi
  if [ "${want}" != "${got}" ]; then
    diff <(echo "${want}") <(echo "${got}") >&2 || true
    fail "the files under ${prefix} differ from those of ${parts} (expected first)"
  fi
}

# The desktop entry, AppStream metadata, man page and icons under $1, and
# the version and release date everywhere they are said.
validate_desktop_files() {
  local share=$1/share
  # Clean: not even a hint or a pedantic note.
  local said
  said=$(desktop-file-validate "${share}/applications/velmoran.desktop" 2>&1) || fail "desktop-file-validate: ${said}"
  [ -z "${said}" ] || fail "desktop-file-validate: ${said}"
  local metainfo=${share}/metainfo/org.velmoran.velmoran.metainfo.xml
  said=$(appstreamcli validate --no-net --pedantic "${metainfo}" 2>&1) || fail "appstreamcli validate: ${said}"
  if echo "${said}" | grep -q '^[EWIP]: '; then fail "appstreamcli validate: ${said}"; fi
  local warnings
  warnings=$(zcat "${share}/man/man1/velmoran.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
  [ -z "${warnings}" ] || fail "groff -man -ww -z: ${warnings}"
  zcat "${share}/man/man1/velmoran.1.gz" | grep -qx "\.TH VELMORAN 1 ${RELEASE_DATE} \"Velmoran ${VERSION}\" \"User Commands\"" ||
    fail "the man page does not name version ${VERSION} of ${RELEASE_DATE}"
  for size in 16 24 32 48 64 128 256; do
    file "${share}/icons/hicolor/${size}x${size}/apps/velmoran.png" | grep -q "PNG image data, ${size} x ${size}," ||
      fail "the ${size}x${size} icon is not a ${size} x ${size} PNG"
  done
  # The entry names the icon; its id (the file name without .desktop) is the
  # metadata's launchable and, capitalised, its StartupWMClass.
  local entry=${share}/applications/velmoran.desktop id
  id=$(basename "${entry}" .desktop)
  grep -qx 'Icon=velmoran' "${entry}" || fail "Icon is not velmoran"
  grep -qx "StartupWMClass=${id^}" "${entry}" || fail "StartupWMClass is not ${id^}, the entry's id capitalised"
  grep -q "<launchable type=\"desktop-id\">${id}.desktop</launchable>" "${metainfo}" ||
    fail "the metadata's launchable is not ${id}.desktop"
  # The releases are CHANGELOG.md's, newest first, this one at the top.
  local changelog_releases metainfo_releases
  changelog_releases=$(sed -n 's/^## \([0-9][0-9.]*\) - \([0-9-]*\)$/\1 \2/p' "${SOURCE_DIR}/CHANGELOG.md")
  metainfo_releases=$(sed -n 's|^ *<release version="\([^"]*\)" date="\([^"]*\)"/>$|\1 \2|p' "${metainfo}")
  [ "${changelog_releases}" = "${metainfo_releases}" ] ||
    fail "the metadata's releases (${metainfo_releases//$'\n'/, }) are not CHANGELOG.md's (${changelog_releases//$'\n'/, })"
  [ "$(grep -m 1 '^## ' "${SOURCE_DIR}/CHANGELOG.md")" = "## ${VERSION} - ${RELEASE_DATE}" ] ||
    fail "CHANGELOG.md's top section is not ${VERSION} - ${RELEASE_DATE}"
  # The man page names every environment variable the sources read.
  local variable
  for variable in $(grep -rhoE 'getenv\("[A-Z_]+"\)' "${SOURCE_DIR}/platform" "${SOURCE_DIR}/app" |
                    sed 's/getenv("\(.*\)")/\1/' | sort -u); do
    zcat "${share}/man/man1/velmoran.1.gz" | sed -n '/^\.SH ENVIRONMENT/,/^\.SH [^E]/p' | grep -qx "\.B ${variable}" ||
      fail "the man page's ENVIRONMENT does not name ${variable}"
  done
}

# The README installed in $1 (share/doc/velmoran) finds every file it links
# to, and shows its screenshot.
check_readme_links() {
  local doc=$1 link missing=()
  while read -r link; do
    [ -e "${doc}/${link}" ] || missing+=("${link}")
  done < <(grep -oE '\]\([^)]+\)' "${doc}/README.md" | sed 's/^](//; s/)$//; s/#.*//' | grep -vE '^(https?:|mailto:|$)' |
    sort -u)
  [ "${#missing[@]}" = 0 ] || fail "the installed README links to files not installed: ${missing[*]}"
  file "${doc}/docs/screenshot.png" | grep -q 'PNG image data' || fail "no screenshot beside the installed README"
}

# The command "$@" opens the program's window on the private Xvfb (started
# by the caller); sets program_class to the window's WM_CLASS as "instance
# class". Leaves the program running, its process id in program_pid.
open_window() {
  "$@" >"${work}/program.log" 2>&1 &
  program_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --pid "${program_pid}" --name '^Velmoran$' | head -n 1) || true
  [ -n "${window}" ] || { cat "${work}/program.log" >&2; fail "no window Velmoran appeared from $*"; }
  program_class=$(xprop -id "${window}" WM_CLASS 2>/dev/null |
    sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\1 \2/p')
}

close_program() {
  [ -n "${program_pid:-}" ] || return 0
  kill "${program_pid}" 2>/dev/null || true
  wait "${program_pid}" 2>/dev/null || true
  program_pid=
}

# Desktops match the window to its desktop entry by WM_CLASS (and the
# Wayland app_id, the same id): the installed program's, a renamed copy's,
# and the program's started under another name (exec -a, as a wrapper may
# start it) are the entry's id and StartupWMClass.
check_window_class() {
  local bin=$1 entry=$2
  local id wm_class
  id=$(basename "${entry}" .desktop)
  wm_class=$(sed -n 's/^StartupWMClass=//p' "${entry}")
  cp "${bin}/velmoran" "${bin}/fps-meter"
  local way
  for way in installed renamed wrapped; do
    case "${way}" in
      installed) open_window "${bin}/velmoran" ;;
      renamed) open_window "${bin}/fps-meter" ;;
      wrapped) open_window bash -c 'exec -a other-name "$0"' "${bin}/velmoran" ;;
    esac
    close_program
    [ "${program_class}" = "${id} ${wm_class}" ] ||
      { rm -f "${bin}/fps-meter"; fail "${way}: WM_CLASS '${program_class}', not the desktop entry's '${id} ${wm_class}'"; }
    echo "${way}: WM_CLASS ${program_class}"
  done
  rm -f "${bin}/fps-meter"
}

# The same on Wayland, under a private headless sway: the app_id of the
# installed program, a renamed copy and the program started under another
# name is the desktop entry's id, as sway reports it.
check_app_id() {
  local bin=$1 entry=$2
  local id
  id=$(basename "${entry}" .desktop)
  # shellcheck source=../../scripts/wayland_compositor.sh
  source "${SOURCE_DIR}/scripts/wayland_compositor.sh"
  start_wayland_compositor sway - || fail "no sway"
  cp "${bin}/velmoran" "${bin}/fps-meter"
  local way app_id
  for way in installed renamed wrapped; do
    case "${way}" in
      installed) VELMORAN_WINDOW_SYSTEM=wayland "${bin}/velmoran" >"${work}/program.log" 2>&1 & ;;
      renamed) VELMORAN_WINDOW_SYSTEM=wayland "${bin}/fps-meter" >"${work}/program.log" 2>&1 & ;;
      wrapped) VELMORAN_WINDOW_SYSTEM=wayland bash -c 'exec -a other-name "$0"' "${bin}/velmoran" \
                 >"${work}/program.log" 2>&1 & ;;
    esac
    program_pid=$!
    app_id=
    local tries=0
    while [ -z "${app_id}" ] && [ "${tries}" -lt 100 ]; do
      app_id=$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]) and node.get("name") == "Velmoran":
        print(node.get("app_id") or "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "${program_pid}")
      tries=$((tries + 1))
      [ -n "${app_id}" ] || sleep 0.1
    done
    close_program
    [ "${app_id}" = "${id}" ] ||
      { rm -f "${bin}/fps-meter"; cat "${work}/program.log" >&2; fail "${way}: app_id '${app_id}', not the desktop entry's id '${id}'"; }
    echo "${way}: app_id ${app_id} (sway)"
  done
  rm -f "${bin}/fps-meter"
  stop_wayland_compositor
}

# SIGINT (Ctrl+C) and SIGTERM end the program at once, as these signals end
# a process, and leave nothing behind: its window and its X server
# resources go with its connection, its shared memory with it. (Started in
# the background by a script, a program inherits SIGINT ignored: env gives
# it the default, which a terminal's foreground program has.)
check_signals() {
  local program=$1 signal expected
  for signal in INT TERM; do
    open_window env --default-signal=INT "${program}"
    sleep 0.5
    local segments
    segments=$(ipcs -m -p | awk -v pid="${program_pid}" '$3 == pid { print $1 }')
    kill -s "${signal}" "${program_pid}"
    local tries=0
    while kill -0 "${program_pid}" 2>/dev/null && ! ps -o stat= -p "${program_pid}" | grep -q "^Z"; do
      tries=$((tries + 1))
      [ "${tries}" -lt 50 ] || { kill -KILL "${program_pid}"; fail "the program runs on 5 s after SIG${signal}"; }
      sleep 0.1
    done
    local status=0
    wait "${program_pid}" || status=$?
    program_pid=
    expected=$((128 + $(kill -l "${signal}")))
    [ "${status}" = "${expected}" ] || fail "after SIG${signal} the program's status is ${status}, not ${expected}"
    tries=0
    while xwininfo -root -tree | grep -q '"Velmoran"'; do
      tries=$((tries + 1))
      [ "${tries}" -lt 50 ] || fail "the window stays after SIG${signal}"
      sleep 0.1
    done
    local segment
    for segment in ${segments}; do
      if ipcs -m -i "${segment}" >/dev/null 2>&1; then fail "shared memory ${segment} stays after SIG${signal}"; fi
    done
    echo "SIG${signal}: status ${status}, window and shared memory (${segments:-no SysV segment}) gone"
  done
}

rm -rf "${work}"
mkdir -p "${work}"
case "${mode}" in
  install)
    prefix="${work}/prefix"
    cmake --install "${build}" --prefix "${prefix}" >"${work}/install.log"
    check_files "${prefix}" "${components}"
    validate_desktop_files "${prefix}"
    check_readme_links "${prefix}/share/doc/velmoran"
    [ "$("${prefix}/bin/velmoran" --version)" = "velmoran ${VERSION}" ] || fail "the installed velmoran --version"
    # pkg-config: a plain -I<prefix>/include.
    cflags=$(PKG_CONFIG_PATH="${prefix}/${LIBDIR}/pkgconfig" pkg-config --cflags velmoran-decimal)
    [ "${SHARED}" = ON ] && want_cflags="-I${prefix}/include -DVELMORAN_DECIMAL_SHARED" || want_cflags="-I${prefix}/include"
    [ "$(echo ${cflags})" = "${want_cflags}" ] || fail "pkg-config --cflags: '${cflags}', not '${want_cflags}'"
    # shellcheck source=../../scripts/virtual_x_server.sh
    source "${SOURCE_DIR}/scripts/virtual_x_server.sh"
    start_virtual_x_server "${work}/xvfb.log" || fail "no Xvfb"
    trap 'close_program; stop_virtual_x_server; stop_wayland_compositor 2>/dev/null || true' EXIT
    check_window_class "${prefix}/bin" "${prefix}/share/applications/velmoran.desktop"
    check_app_id "${prefix}/bin" "${prefix}/share/applications/velmoran.desktop"
    check_signals "${prefix}/bin/velmoran"
    # Each component alone.
    for component in ${components}; do
      cmake --install "${build}" --prefix "${work}/${component}" --component "${component}" >/dev/null
      check_files "${work}/${component}" "${component}"
      echo "component ${component}: $(component_files "${component}" | wc -l) files"
    done
    ;;

  debian)
    cpack -G DEB --config "${build}/CPackConfig.cmake" -B "${work}/cpack" >"${work}/cpack.log" 2>&1 ||
      { cat "${work}/cpack.log" >&2; fail "cpack -G DEB"; }
    # One package per part: the shared library's only when it is built.
    runtime_package=libvelmoran-decimal${major}
    expected="libvelmoran-decimal-dev velmoran"
    [ "${SHARED}" = ON ] && expected="libvelmoran-decimal-dev ${runtime_package} velmoran"
    made=$(find "${work}/cpack" -maxdepth 1 -name '*.deb' -printf '%f\n' | sed 's/_.*//' | sort | tr '\n' ' ')
    [ "${made}" = "${expected} " ] || fail "packages made: ${made}; expected ${expected}"
    for package in ${expected}; do
      deb=$(find "${work}/cpack" -maxdepth 1 -name "${package}_*.deb")
      echo "${deb##*/}"
      dpkg-deb --info "${deb}" | sed -n '/Package:/,$p'
      [ "$(dpkg-deb --field "${deb}" Version)" = "${VERSION}-1" ] || fail "${package}'s version is not ${VERSION}-1"
      root="${work}/root-${package}"
      dpkg-deb -x "${deb}" "${root}"
      case "${package}" in
        velmoran)
          parts="program documentation"
          extra=(share/doc/velmoran/copyright share/doc/velmoran/changelog.Debian.gz share/doc/velmoran/changelog.gz)
          # The run-time dependencies come from the binaries: the C++
          # runtime and the X and Wayland libraries the program draws with;
          # libdecor, opened only when needed, is recommended.
          depended=$(dpkg-deb --field "${deb}" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
          for library in libc6 libstdc++6 libx11-6 libxext6 libx11-xcb1 libxcb-shm0 libwayland-client0; do
            echo "${depended}" | grep -qxF "${library}" || fail "velmoran's Depends lacks ${library}"
          done
          if [ "${SHARED}" = ON ]; then
            dpkg-deb --field "${deb}" Depends | grep -qF "${runtime_package} (= ${VERSION}-1)" ||
              fail "velmoran does not depend on ${runtime_package} (= ${VERSION}-1)"
          fi
          [ "$(dpkg-deb --field "${deb}" Recommends)" = "libdecor-0-0, libdecor-0-plugin-1-cairo" ] ||
            fail "velmoran's Recommends: $(dpkg-deb --field "${deb}" Recommends)"
          ;;
        "${runtime_package}") parts=decimal_runtime ;;
        libvelmoran-decimal-dev) parts=decimal_development ;;
      esac
      [ "${package}" = velmoran ] || extra=("share/doc/${package}/copyright" "share/doc/${package}/changelog.Debian.gz")
      check_files "${root}/usr" "${parts}" "${extra[@]}"
      if [ "${package}" = velmoran ]; then
        validate_desktop_files "${root}/usr"
        check_readme_links "${root}/usr/share/doc/velmoran"
      fi
      if [ "${package}" = libvelmoran-decimal-dev ]; then
        # pkg-config: nothing to add for /usr/include and /usr/lib.
        cflags=$(PKG_CONFIG_PATH="${root}/usr/${LIBDIR}/pkgconfig" pkg-config --cflags velmoran-decimal)
        [ "${SHARED}" = ON ] && want_cflags="-DVELMORAN_DECIMAL_SHARED" || want_cflags=""
        [ "$(echo ${cflags})" = "${want_cflags}" ] || fail "pkg-config --cflags for /usr: '${cflags}', not '${want_cflags}'"
        libs=$(PKG_CONFIG_PATH="${root}/usr/${LIBDIR}/pkgconfig" pkg-config --libs velmoran-decimal)
        [ "$(echo ${libs})" = "-lvelmoran_decimal" ] || fail "pkg-config --libs for /usr: '${libs}'"
      fi
    done
    [ "$(LD_LIBRARY_PATH="${work}/root-${runtime_package}/usr/${LIBDIR}" "${work}/root-velmoran/usr/bin/velmoran" --version)" = \
      "velmoran ${VERSION}" ] || fail "the unpacked velmoran --version"
    # No lintian error or warning but two that are not ours to fix: a first
    # package closes no bug of Debian's (it is not uploaded there), and
    # CPack's maintainer scripts call ldconfig beside the trigger.
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig \
      "${work}"/cpack/*.deb 2>&1 | grep -v 'running with root privileges' || true
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig \
      "${work}"/cpack/*.deb >/dev/null 2>&1 || fail "lintian reports errors or warnings"
    ;;

  shared)
    : "${CXX:?}" "${GENERATOR:?}"
    cmake -S "${build}" -B "${work}/build" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=ON -DVELMORAN_BUILD_TESTS=OFF >"${work}/configure.log" 2>&1 ||
      { cat "${work}/configure.log" >&2; fail "configuring the shared build"; }
    cmake --build "${work}/build" -j 4 >"${work}/build.log" 2>&1 || { cat "${work}/build.log" >&2; fail "building"; }
    SHARED=ON bash "$0" install "${work}/build" "${work}/install"
    SHARED=ON bash "$0" debian "${work}/build" "${work}/debian"
    # The program finds the library relative to itself, wherever the
    # prefix is moved, without LD_LIBRARY_PATH.
    cmake --install "${work}/build" --prefix "${work}/prefix" >/dev/null
    mv "${work}/prefix" "${work}/moved-prefix"
    readelf -d "${work}/moved-prefix/bin/velmoran" | grep -q "R.*PATH.*\[\$ORIGIN/../${LIBDIR}\]" ||
      fail "no RPATH \$ORIGIN/../${LIBDIR}: $(readelf -d "${work}/moved-prefix/bin/velmoran" | grep PATH)"
    found=$(env -u LD_LIBRARY_PATH ldd "${work}/moved-prefix/bin/velmoran" | grep libvelmoran_decimal)
    echo "${found}"
    echo "${found}" | grep -qF "${work}/moved-prefix/bin/../${LIBDIR}/libvelmoran_decimal.so.${major}" ||
      fail "the moved program does not find its library: ${found}"
    [ "$(env -u LD_LIBRARY_PATH "${work}/moved-prefix/bin/velmoran" --version)" = "velmoran ${VERSION}" ] ||
      fail "the moved program's --version"
    ;;

  *)
    fail "unknown mode ${mode}"
    ;;
esac
echo "${mode}: ok"
