# The Debian packages, one for each part as Debian splits a program and its
# library (cpack -G DEB --config build/<preset>/CPackConfig.cmake):
#   velmoran                  the program, its desktop entry, icons, AppStream
#                             metadata and man page, and the documentation
#                             (install components program, documentation)
#   libvelmoran-decimal<N>    the shared library, when it is built shared
#                             (BUILD_SHARED_LIBS); <N> is its SONAME's number
#                             (decimal_runtime)
#   libvelmoran-decimal-dev   the headers, the static library or the shared
#                             library's link name, the CMake package and the
#                             pkg-config file (decimal_development)
# Their run-time dependencies are computed from the binaries (dpkg-shlibdeps).
# The copyright file and the Debian changelog that every Debian package
# carries in share/doc/<package> are install components of their own,
# outside a plain install (EXCLUDE_FROM_ALL), that the packages take in.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME velmoran)
set(CPACK_PACKAGE_VENDOR "The Velmoran authors")
set(VELMORAN_PACKAGE_CONTACT "The Velmoran authors <velmoran@example.org>" CACHE STRING
  "The Debian packages' maintainer, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELMORAN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR under the package's root and the prefix /usr, so
# that what an install writes with its prefix (the pkg-config file) names
# /usr, not the directory the package is put together in.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian revision of the upstream version: the packages are made from
# the upstream sources, not native Debian packages.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(velmoran_package_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

get_target_property(velmoran_decimal_type velmoran_decimal TYPE)
get_target_property(velmoran_decimal_soversion velmoran_decimal SOVERSION)
set(velmoran_decimal_shared OFF)
if(velmoran_decimal_type STREQUAL "SHARED_LIBRARY")
  set(velmoran_decimal_shared ON)
endif()
set(velmoran_runtime_package libvelmoran-decimal${velmoran_decimal_soversion})

# velmoran_debian_package(group package section SUMMARY text
#   DESCRIPTION lines... COMPONENTS component... [EARLIER version date...])
# One package made of the group's install components and of the copyright
# file and Debian changelog in share/doc/<package> (with the entries of
# earlier releases of the package, if any, below this release's).
function(velmoran_debian_package group package section)
  cmake_parse_arguments(ARG "" "SUMMARY" "DESCRIPTION;COMPONENTS;EARLIER" ${ARGN})
  list(JOIN ARG_DESCRIPTION "" description)
  set(earlier "")
  while(ARG_EARLIER)
    list(POP_FRONT ARG_EARLIER version date)
    string(APPEND earlier
      "\n"
      "${package} (${version}) unstable; urgency=medium\n"
      "\n"
      "  * Release ${version}.\n"
      "\n"
      " -- ${VELMORAN_PACKAGE_CONTACT}  ${date}\n")
  endwhile()
  string(TOUPPER ${group} upper)
  set(root ${PROJECT_BINARY_DIR}/debian-package-files/${package})
  file(MAKE_DIRECTORY ${root})
  file(WRITE ${root}/copyright "${velmoran_debian_copyright}")
  file(WRITE ${root}/changelog.Debian
    "${package} (${velmoran_package_version}) unstable; urgency=medium\n"
    "\n"
    "  * Release ${PROJECT_VERSION}; see /usr/share/doc/velmoran/changelog.gz.\n"
    "\n"
    " -- ${VELMORAN_PACKAGE_CONTACT}  ${velmoran_debian_date}\n"
    "${earlier}")
  execute_process(COMMAND gzip -9 -n -c ${root}/changelog.Debian
    OUTPUT_FILE ${root}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${root}/copyright ${root}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${group}_debian EXCLUDE_FROM_ALL)
  foreach(component IN LISTS ARG_COMPONENTS ITEMS ${group}_debian)
    string(TOUPPER ${component} component_upper)
    set(CPACK_COMPONENT_${component_upper}_GROUP ${group} PARENT_SCOPE)
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${ARG_SUMMARY}\n${description}" PARENT_SCOPE)
  set(velmoran_debian_components ${velmoran_debian_components} ${ARG_COMPONENTS} ${group}_debian PARENT_SCOPE)
endfunction()

# The copyright file (machine-readable) from LICENSE, and the Debian
# changelog's date: the release's.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE velmoran_license)
string(REGEX REPLACE "\n\n" "\n.\n" velmoran_license_paragraphs "${velmoran_license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" velmoran_license_paragraphs "${velmoran_license_paragraphs}")
string(CONCAT velmoran_debian_copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Velmoran\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026-2027 The Velmoran authors\n"
  "License: Expat\n"
  "${velmoran_license_paragraphs}")
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" velmoran_date_parts "${VELMORAN_RELEASE_DATE}")
set(velmoran_year ${CMAKE_MATCH_1})
set(velmoran_month ${CMAKE_MATCH_2})
set(velmoran_day ${CMAKE_MATCH_3})
# The weekday of the date (Zeller's congruence), as RFC 5322 dates name it.
math(EXPR velmoran_m "${velmoran_month} + 0")
math(EXPR velmoran_y "${velmoran_year} + 0")
if(velmoran_m LESS 3)
  math(EXPR velmoran_m "${velmoran_m} + 12")
  math(EXPR velmoran_y "${velmoran_y} - 1")
endif()
math(EXPR velmoran_weekday
  "(${velmoran_day} + (13 * (${velmoran_m} + 1)) / 5 + ${velmoran_y} + ${velmoran_y} / 4 - ${velmoran_y} / 100 + ${velmoran_y} / 400) % 7")
set(velmoran_weekday_names Sat Sun Mon Tue Wed Thu Fri)
list(GET velmoran_weekday_names ${velmoran_weekday} velmoran_weekday_name)
math(EXPR velmoran_month_index "${velmoran_month} - 1")
set(velmoran_month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET velmoran_month_names ${velmoran_month_index} velmoran_month_name)
set(velmoran_debian_date
  "${velmoran_weekday_name}, ${velmoran_day} ${velmoran_month_name} ${velmoran_year} 00:00:00 +0000")

set(velmoran_debian_components)
velmoran_debian_package(velmoran velmoran x11
  SUMMARY "frame-rate counter window"
  DESCRIPTION
  "Velmoran opens one window and draws frames into it as fast as the window\n"
  "system asks it to paint, showing the smoothed frames per second in its\n"
  "top-left corner. It draws on Wayland or on X11, chosen when it starts.\n"
  "\n"
  "On Wayland, where the compositor does not decorate windows itself, the\n"
  "program draws the window's frame with libdecor and its Cairo plugin,\n"
  "which it opens when it needs them: they are recommended, not computed\n"
  "from the binary; without them the window has no frame there."
  COMPONENTS program documentation
  EARLIER 1.0.0-1 "Fri, 18 Dec 2026 00:00:00 +0000")
# The upstream changelog under the name Debian gives it too (CHANGELOG.md
# stays, for the README's link).
execute_process(COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian-package-files/velmoran/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/debian-package-files/velmoran/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoran COMPONENT velmoran_debian EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_VELMORAN_PACKAGE_RECOMMENDS "libdecor-0-0, libdecor-0-plugin-1-cairo")
velmoran_debian_package(decimal_development libvelmoran-decimal-dev libdevel
  SUMMARY "decimal conversion library under a fixed arithmetic model - development files"
  DESCRIPTION
  "velmoran::FormatDouble and velmoran::ParseDouble convert doubles to decimal\n"
  "text and back under a fixed arithmetic model (every step rounded to 53\n"
  "bits with the x87 exponent range), the same bits on every machine.\n"
  "\n"
  "This package has the header <velmoran/decimal.h>, the library to link,\n"
  "its CMake package (find_package(velmoran_decimal)) and its pkg-config\n"
  "file (velmoran-decimal)."
  COMPONENTS decimal_development)
if(velmoran_decimal_shared)
  velmoran_debian_package(decimal_runtime ${velmoran_runtime_package} libs
    SUMMARY "decimal conversion library under a fixed arithmetic model"
    DESCRIPTION
    "velmoran::FormatDouble and velmoran::ParseDouble convert doubles to decimal\n"
    "text and back under a fixed arithmetic model (every step rounded to 53\n"
    "bits with the x87 exponent range), the same bits on every machine.\n"
    "\n"
    "This package has the shared library."
    COMPONENTS decimal_runtime)
  # The library's shlibs file, for packages built against it; the program
  # and the development files need this very build of it.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  # The loader's cache is brought up to date by dpkg's ldconfig trigger.
  # (CPack's own postinst and postrm call ldconfig as well: it has no
  # setting to leave them out.)
  file(WRITE ${PROJECT_BINARY_DIR}/debian-package-files/${velmoran_runtime_package}/triggers
    "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_DECIMAL_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${PROJECT_BINARY_DIR}/debian-package-files/${velmoran_runtime_package}/triggers)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_VELMORAN_PACKAGE_DEPENDS "${velmoran_runtime_package} (= ${velmoran_package_version})")
  set(CPACK_DEBIAN_DECIMAL_DEVELOPMENT_PACKAGE_DEPENDS "${velmoran_runtime_package} (= ${velmoran_package_version})")
  # dpkg-shlibdeps finds the library the program links in the build tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/decimal ${PROJECT_BINARY_DIR}/lib)
endif()
set(CPACK_COMPONENTS_ALL ${velmoran_debian_components})

include(CPack)
