# A Debian package of everything the install puts in place (the program, its
# desktop files, the decimal library with its headers, CMake package and
# pkg-config file, the documentation):
#   cpack -G DEB --config build/<preset>/CPackConfig.cmake
# Its run-time dependencies are computed from the binaries (dpkg-shlibdeps).
# The copyright file and the Debian changelog that every Debian package
# carries are added to the package alone, not to a plain install.
set(CPACK_PACKAGE_NAME velmoran)
set(CPACK_PACKAGE_VENDOR "The Velmoran authors")
set(VELMORAN_PACKAGE_CONTACT "The Velmoran authors <velmoran@example.org>" CACHE STRING
  "The Debian package's maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELMORAN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame-rate counter window and decimal conversion library")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmoran opens one window and draws frames into it as fast as the window\n"
  "system asks it to paint, showing the smoothed frames per second in its\n"
  "top-left corner.\n"
  "\n"
  "The package also carries the program's decimal conversion library\n"
  "(velmoran::FormatDouble and velmoran::ParseDouble under a fixed arithmetic\n"
  "model) with its header, CMake package and pkg-config file.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian revision of the upstream version: the package is made from the
# upstream sources, not a native Debian package.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

# share/doc/velmoran/copyright and changelog.Debian.gz, made at configure
# time in a directory of their own that CPack adds to the package.
set(velmoran_debian_root ${PROJECT_BINARY_DIR}/debian-package-files)
set(velmoran_debian_doc ${velmoran_debian_root}/share/doc/velmoran)
file(MAKE_DIRECTORY ${velmoran_debian_doc})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE velmoran_license)
string(REGEX REPLACE "\n\n" "\n.\n" velmoran_license_paragraphs "${velmoran_license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" velmoran_license_paragraphs "${velmoran_license_paragraphs}")
file(WRITE ${velmoran_debian_doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Velmoran\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The Velmoran authors\n"
  "License: Expat\n"
  " ${velmoran_license_paragraphs}")
file(WRITE ${velmoran_debian_root}/changelog.Debian
  "velmoran (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
  "\n"
  "  * Release ${PROJECT_VERSION}; see /usr/share/doc/velmoran/CHANGELOG.md.\n"
  "\n"
  " -- ${VELMORAN_PACKAGE_CONTACT}  Fri, 18 Dec 2026 00:00:00 +0000\n")
execute_process(COMMAND gzip -9 -n -c ${velmoran_debian_root}/changelog.Debian
  OUTPUT_FILE ${velmoran_debian_doc}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
# (The destination is relative to the package's root, not to its prefix.)
string(REGEX REPLACE "^/" "" velmoran_package_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_INSTALLED_DIRECTORIES "${velmoran_debian_root}/share;${velmoran_package_prefix}/share")

include(CPack)
