#!/usr/bin/env bash
# Installs the Debian packages that `cpack -G DEB` made into this machine,
# each alone (with what it depends on) and then all together, runs the
# installed program, and purges them, checking that every file a package
# installed is gone again. It changes the machine: run it as root, on a
# machine where no velmoran package is installed (the test command does not
# run it).
#   scripts/check_debian_packages.sh <directory with the .deb files>
set -euo pipefail
dir=$(cd "${1:?usage: $0 <directory with the .deb files>}" && pwd)
[ "$(id -u)" = 0 ] || { echo "check_debian_packages.sh: run it as root" >&2; exit 2; }

fail() { echo "FAIL: $*" >&2; exit 1; }
logs=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-packages.XXXXXX")
trap 'rm -rf "${logs}"' EXIT
mapfile -t packages < <(find "${dir}" -maxdepth 1 -name '*.deb' | sort)
[ "${#packages[@]}" -gt 0 ] || fail "no .deb in ${dir}"
for deb in "${packages[@]}"; do
  name=$(dpkg-deb --field "${deb}" Package)
  if dpkg -s "${name}" >/dev/null 2>&1; then fail "${name} is installed already"; fi
done

# Installs the given packages with apt (which brings in what they depend
# on, from the same directory where it is there), checks them, purges them.
round() {
  local names=() deb
  for deb in "$@"; do names+=("$(dpkg-deb --field "${deb}" Package)"); done
  echo "=== ${names[*]}"
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$@" >"${logs}/apt.log" 2>&1 ||
    { cat "${logs}/apt.log"; fail "apt-get install ${names[*]}"; }
  # Every velmoran package now installed, with its files.
  local installed=() files=()
  mapfile -t installed < <(dpkg-query -W -f '${db:Status-Status} ${Package}\n' 'velmoran' 'libvelmoran-*' 2>/dev/null |
    sed -n 's/^installed //p')
  local package
  for package in "${installed[@]}"; do
    mapfile -t -O "${#files[@]}" files < <(dpkg -L "${package}" | while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)
  done
  echo "installed: ${installed[*]} (${#files[@]} files)"
  if [ -e /usr/bin/velmoran ]; then
    version=$(velmoran --version) || fail "velmoran --version"
    echo "${version}"
    [ "${version}" = "velmoran $(dpkg-query -W -f '${Version}' velmoran | sed 's/-[^-]*$//')" ] ||
      fail "velmoran --version says ${version}"
    # The library the program links (when shared) is the installed one.
    ldd /usr/bin/velmoran | grep -q 'not found' && fail "velmoran's libraries: $(ldd /usr/bin/velmoran)"
  fi
  if [ -e /usr/include/velmoran/decimal.h ]; then
    echo "pkg-config --cflags: '$(pkg-config --cflags velmoran-decimal)', --libs: '$(pkg-config --libs velmoran-decimal)'"
    work=$(mktemp -d "${logs}/use.XXXXXX")
    printf '#include <velmoran/decimal.h>\n#include <cstdio>\nint main() { char t[velmoran::kFormatDoubleBufferSize]; velmoran::FormatDouble(0.1, t); std::puts(t); }\n' \
      >"${work}/use.cpp"
    # shellcheck disable=SC2046
    c++ -std=c++17 -o "${work}/use" "${work}/use.cpp" $(pkg-config --cflags --libs velmoran-decimal) ||
      fail "a program built with pkg-config's flags"
    [ "$("${work}/use")" = 0.1 ] || fail "the program built against the package prints $("${work}/use")"
    rm -rf "${work}"
  fi
  dpkg --purge "${installed[@]}" >"${logs}/purge.log" 2>&1 || { cat "${logs}/purge.log"; fail "dpkg --purge"; }
  local left=()
  for f in "${files[@]}"; do [ -e "$f" ] || [ -L "$f" ] && left+=("$f"); done
  [ "${#left[@]}" = 0 ] || fail "left behind after the purge: ${left[*]}"
  for package in "${installed[@]}"; do
    [ -z "$(dpkg-query -W -f '${db:Status-Status}' "${package}" 2>/dev/null)" ] ||
      [ "$(dpkg-query -W -f '${db:Status-Status}' "${package}" 2>/dev/null)" = not-installed ] ||
      fail "${package} is still known to dpkg: $(dpkg-query -W -f '${db:Status-Status}' "${package}")"
    [ ! -e "/usr/share/doc/${package}" ] || fail "/usr/share/doc/${package} is left behind"
  done
  echo "purged: nothing left"
}

# Each alone: apt takes the others from the directory when the package
# depends on them (velmoran on the shared library, when it is shared).
for deb in "${packages[@]}"; do
  deps=()
  for other in "${packages[@]}"; do
    [ "${other}" = "${deb}" ] && continue
    if dpkg-deb --field "${deb}" Depends | grep -qw "$(dpkg-deb --field "${other}" Package)"; then deps+=("${other}"); fi
  done
  round "${deb}" "${deps[@]}"
done
round "${packages[@]}"
echo "check_debian_packages: ok"
