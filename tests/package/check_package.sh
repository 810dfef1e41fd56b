#!/usr/bin/env bash
# The decimal library as other projects get it, checked from outside:
#   check_package.sh install static|shared WORK   builds the library alone and installs it in WORK/prefix
#   check_package.sh find_package WORK            a CMake project finds it with find_package
#   check_package.sh pkg_config WORK              a program compiled with pkg-config's flags
#   check_package.sh symbols WORK                 the shared library exports velmoran::FormatDouble and the two velmoran::ParseDouble only
#   check_package.sh subproject WORK              a project embeds the sources with add_subdirectory
#   check_package.sh fetch_content WORK           a project fetches a source archive with FetchContent
#   check_package.sh private_headers WORK         the unit's own headers and the rest of the sources are out of reach
# Every consumer is strict C++17 with -Wall -Wextra -Wpedantic -Werror.
# SOURCE_DIR (the Velmoran sources), CXX, GENERATOR and VERSION (the
# project's version) come from the environment.
set -euo pipefail

check="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"
: "${SOURCE_DIR:?}" "${CXX:?}" "${GENERATOR:?}" "${VERSION:?}"
major="${VERSION%%.*}"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Configures, builds and installs the library alone, as the `decimal` preset
# does, but in WORK, with the given extra settings.
install_library() {
  local work="$1"
  shift
  rm -rf "${work}"
  mkdir -p "${work}"
  cmake -S "${SOURCE_DIR}" -B "${work}/build" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" \
    -DCMAKE_BUILD_TYPE=Release -DVELMORAN_BUILD_PROGRAM=OFF -DVELMORAN_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="${work}/prefix" "$@" >"${work}/configure.log" 2>&1 ||
    { cat "${work}/configure.log"; fail "configuring the library"; }
  cmake --build "${work}/build" -j 2
  # Installed somewhere else than configured, as a packager would.
  cmake --install "${work}/build" --prefix "${work}/prefix"
}

# A parent project ($2, in this directory) embeds the sources, through
# add_subdirectory or FetchContent, and builds in $1 with the settings given.
check_embedded() {
  local work="$1" project="$2"
  shift 2
  # X11, GoogleTest and Google Benchmark are out of reach.
  mkdir -p "${work}"
  cmake --no-warn-unused-cli -S "${here}/${project}" -B "${work}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "$@" 2>&1 | tee "${work}/../${project}-configure.log"
  # Embedded, Velmoran adds no warning to the parent's configure (a policy
  # left unset, a deprecated form).
  if grep -q 'CMake Warning\|CMake Deprecation Warning' "${work}/../${project}-configure.log"; then
    fail "configuring the parent warns"
  fi
  cmake --build "${work}" -j 2
  # The parent's one test, and none of Velmoran's.
  local tests
  tests="$(cd "${work}" && ctest -N | sed -n 's/^Total Tests: //p')"
  [ "${tests}" = 1 ] || { (cd "${work}" && ctest -N); fail "${tests} tests instead of the parent's one"; }
  (cd "${work}" && ctest --output-on-failure)
  # Nothing built but the library the parent links and the parent's own
  # (FetchContent's downloaded sources and its sub-build left aside).
  local built
  built="$(find "${work}" \( -path '*/CMakeFiles' -o -path '*/_deps/*-src' -o -path '*/_deps/*-subbuild' \) -prune \
    -o -type f \( -name '*.a' -o -name '*.so*' -o -perm -u+x \) -print | sed "s|^${work}/||" | sort | tr '\n' ' ')"
  echo "built: ${built}"
  local library=velmoran/decimal/libvelmoran_decimal.a
  [ "${project}" = fetch_content ] && library=_deps/velmoran-build/decimal/libvelmoran_decimal.a
  local wanted
  wanted="$(printf '%s\n' consumer libconsumer_plugin.so "${library}" | sort | tr '\n' ' ')"
  [ "${built}" = "${wanted}" ] ||
    fail "built more or less than the parent needs: ${built}"
}

case "${check}" in
  install)
    kind="$1"
    work="$2"
    if [ "${kind}" = shared ]; then
      install_library "${work}" -DBUILD_SHARED_LIBS=ON
    else
      install_library "${work}"
    fi
    test -f "${work}/prefix/include/velmoran/decimal.h" || fail "no header include/velmoran/decimal.h"
    test -f "${work}/prefix/include/velmoran/decimal_version.h" || fail "no header include/velmoran/decimal_version.h"
    # Only the public headers: the unit's internals stay inside.
    [ "$(find "${work}/prefix/include" -type f | wc -l)" -eq 2 ] || fail "more than the public headers installed"
    ;;

  find_package)
    work="$1"
    cmake -S "${here}/consumer" -B "${work}/consumer" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" \
      -DCMAKE_PREFIX_PATH="${work}/prefix"
    cmake --build "${work}/consumer" -j 2
    "${work}/consumer/consumer"
    # The version file: the same major version is compatible, the next one
    # and the last of the one before are not.
    version_file="$(find "${work}/prefix" -name velmoran_decimal-config-version.cmake)"
    cat >"${work}/version-check.cmake" <<'CHECK'
foreach(wanted ${WANTED})
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${wanted}")
  set(PACKAGE_FIND_VERSION "${wanted}")
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
  include("${VERSION_FILE}")
  message("${wanted} ${PACKAGE_VERSION_COMPATIBLE}")
endforeach()
CHECK
    wanted="${major};${major}.0;$((major + 1));$((major - 1)).9"
    verdicts="$(cmake -DVERSION_FILE="${version_file}" "-DWANTED=${wanted}" -P "${work}/version-check.cmake" 2>&1 |
      tr '\n' ' ')"
    echo "version ${verdicts}"
    [ "${verdicts}" = "${major} TRUE ${major}.0 TRUE $((major + 1)) FALSE $((major - 1)).9 FALSE " ] ||
      fail "version compatibility: ${verdicts}"
    ;;

  pkg_config)
    work="$1"
    pcdir="$(find "${work}/prefix" -name velmoran-decimal.pc -printf '%h\n' | head -n 1)"
    [ -n "${pcdir}" ] || fail "no velmoran-decimal.pc installed"
    export PKG_CONFIG_PATH="${pcdir}"
    pkg-config --exists --print-errors velmoran-decimal
    echo "velmoran-decimal $(pkg-config --modversion velmoran-decimal): $(pkg-config --cflags --libs velmoran-decimal)"
    [ "$(pkg-config --modversion velmoran-decimal)" = "${VERSION}" ] || fail "the pkg-config version is not ${VERSION}"
    # The prefix it was installed under, as plain paths.
    cflags="$(echo $(pkg-config --cflags velmoran-decimal))"
    case "${cflags}" in
      "-I${work}/prefix/include"|"-I${work}/prefix/include -DVELMORAN_DECIMAL_SHARED") ;;
      *) fail "pkg-config --cflags: '${cflags}'" ;;
    esac
    # Under /usr (DESTDIR, as a package is made), where the compiler looks
    # anyway: no -I, no -L.
    DESTDIR="${work}/root" cmake --install "${work}/build" --prefix /usr --component decimal_development >/dev/null
    usr_pcdir="$(find "${work}/root" -name velmoran-decimal.pc -printf '%h\n' | head -n 1)"
    usr_flags="$(PKG_CONFIG_PATH="${usr_pcdir}" pkg-config --cflags --libs velmoran-decimal)"
    echo "under /usr: ${usr_flags}"
    case "$(echo ${usr_flags})" in
      "-lvelmoran_decimal"|"-DVELMORAN_DECIMAL_SHARED -lvelmoran_decimal") ;;
      *) fail "pkg-config for /usr: '${usr_flags}'" ;;
    esac
    mkdir -p "${work}/pkg-config"
    # shellcheck disable=SC2046
    "${CXX}" -std=c++17 -Wall -Wextra -Wpedantic -Werror -fPIC -shared -o "${work}/pkg-config/libplugin.so" \
      "${here}/consumer/plugin.cpp" $(pkg-config --cflags --libs velmoran-decimal)
    # shellcheck disable=SC2046
    "${CXX}" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I "${here}/consumer" -o "${work}/pkg-config/consumer" \
      "${here}/consumer/consumer.cpp" -L "${work}/pkg-config" -lplugin $(pkg-config --cflags --libs velmoran-decimal)
    LD_LIBRARY_PATH="${work}/pkg-config:$(pkg-config --variable=libdir velmoran-decimal)" "${work}/pkg-config/consumer"
    ;;

  symbols)
    work="$1"
    library="$(find "${work}/prefix" -name 'libvelmoran_decimal.so.*' -type f | head -n 1)"
    [ -n "${library}" ] || fail "no shared library installed"
    exported="$(nm -D --defined-only "${library}" | awk '{ print $3 }' | c++filt | sort)"
    echo "exported by ${library##*/}:"
    echo "${exported}"
    # velmoran::FormatDouble and the two velmoran::ParseDouble, and nothing else.
    echo "${exported}" | grep -q '^velmoran::FormatDouble(' || fail "velmoran::FormatDouble is not exported"
    [ "$(echo "${exported}" | grep -c '^velmoran::ParseDouble(')" -eq 2 ] ||
      fail "velmoran::ParseDouble is not exported with both overloads"
    others="$(echo "${exported}" | grep -v -e '^velmoran::FormatDouble(' -e '^velmoran::ParseDouble(' || true)"
    [ -z "${others}" ] || fail "exports more than the three functions: ${others}"
    # Position-independent all through: no text relocations.
    if readelf -d "${library}" | grep -q TEXTREL; then fail "the shared library has text relocations"; fi
    # The SONAME's number is the major version: a new one for every change of the ABI.
    readelf -d "${library}" | grep -q "SONAME.*\[libvelmoran_decimal.so.${major}\]" ||
      fail "no SONAME libvelmoran_decimal.so.${major}"
    # And it serves a CMake project too.
    cmake -S "${here}/consumer" -B "${work}/consumer" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" \
      -DCMAKE_PREFIX_PATH="${work}/prefix"
    cmake --build "${work}/consumer" -j 2
    "${work}/consumer/consumer"
    ;;

  subproject)
    work="$1"
    rm -rf "${work}"
    check_embedded "${work}" subproject -DVELMORAN_SOURCE_DIR="${SOURCE_DIR}"
    # Nothing is installed with the parent.
    cmake --install "${work}" --prefix "${work}/parent-prefix" >/dev/null
    [ -z "$(find "${work}/parent-prefix" -type f 2>/dev/null)" ] || fail "the parent's install installs Velmoran's files"
    ;;

  fetch_content)
    work="$1"
    rm -rf "${work}"
    mkdir -p "${work}"
    # A source archive as a release would be: the tracked files as they are
    # now, and new ones not ignored, without .git and builds.
    archive="${work}/velmoran-source.tar.gz"
    (cd "${SOURCE_DIR}" && git ls-files -z --cached --others --exclude-standard |
      tar --null --files-from=- --ignore-failed-read --transform 's|^|velmoran/|' -czf "${archive}")
    sha256="$(sha256sum "${archive}" | cut -d ' ' -f 1)"
    check_embedded "${work}/build" fetch_content -DVELMORAN_ARCHIVE="${archive}" -DVELMORAN_ARCHIVE_SHA256="${sha256}"
    ;;

  private_headers)
    # Through the target, embedded or installed, a user reaches the public
    # headers and nothing else: not the unit's own headers, not the rest of
    # the source tree.
    work="$1"
    rm -rf "${work}"
    public=(velmoran/decimal.h velmoran/decimal_version.h)
    private=(decimal/wide_arithmetic.h decimal/power_of_ten_tables.h decimal/decimal_exponent_estimate.h
      app/frame_rate_meter.h platform/layer_objects.h windows.h)
    headers=("${public[@]}" "${private[@]}")
    list=$(IFS=';'; echo "${headers[*]}")
    install_library "${work}/installed"
    for way in embedded installed; do
      if [ "${way}" = embedded ]; then
        setting="-DVELMORAN_SOURCE_DIR=${SOURCE_DIR}"
      else
        setting="-DVELMORAN_PREFIX=${work}/installed/prefix"
      fi
      cmake -S "${here}/private_headers" -B "${work}/${way}" -G "${GENERATOR}" -DCMAKE_CXX_COMPILER="${CXX}" \
        "${setting}" "-DHEADERS=${list}" >"${work}/${way}.log" 2>&1 || { cat "${work}/${way}.log"; fail "configuring"; }
      for i in "${!headers[@]}"; do
        status=0
        cmake --build "${work}/${way}" --target "include_${i}" >"${work}/${way}-${i}.log" 2>&1 || status=$?
        if [ "${i}" -lt "${#public[@]}" ]; then
          [ "${status}" = 0 ] || { cat "${work}/${way}-${i}.log"; fail "${way}: <${headers[i]}> does not compile"; }
          echo "${way}: <${headers[i]}> compiles"
        else
          [ "${status}" != 0 ] || fail "${way}: the private header <${headers[i]}> is reachable"
          grep -q "${headers[i]}: No such file or directory" "${work}/${way}-${i}.log" ||
            { cat "${work}/${way}-${i}.log"; fail "${way}: <${headers[i]}> failed otherwise than by not being found"; }
          echo "${way}: <${headers[i]}> not found, as it must be"
        fi
      done
    done
    ;;

  *)
    fail "unknown check ${check}"
    ;;
esac
echo "${check}: ok"
