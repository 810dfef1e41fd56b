# Installs the Linux program as desktops expect a desktop program, as the
# install component `program` (cmake --install <build> --component program):
#   bin/velmoran
#   share/applications/velmoran.desktop     (its id, velmoran, is the Wayland
#                                            app_id and the X11 WM_CLASS
#                                            instance, capitalised its class
#                                            and StartupWMClass; Icon the
#                                            icon's name)
#   share/icons/hicolor/scalable/apps/velmoran.svg and the PNG sizes
#   share/metainfo/org.velmoran.velmoran.metainfo.xml   (AppStream)
#   share/man/man1/velmoran.1.gz
include(GNUInstallDirs)

set(velmoran_desktop_dir ${PROJECT_SOURCE_DIR}/app/desktop)

# With the decimal library shared, the program finds it beside itself, in
# the library directory of the prefix it is installed under, wherever that
# is (an RPATH relative to the program).
get_target_property(velmoran_decimal_type velmoran_decimal TYPE)
if(velmoran_decimal_type STREQUAL "SHARED_LIBRARY")
  file(RELATIVE_PATH velmoran_bin_to_lib
    /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(velmoran_bin_to_lib ${CMAKE_INSTALL_LIBDIR})
  else()
    set(velmoran_bin_to_lib "$ORIGIN/${velmoran_bin_to_lib}")
  endif()
  set_target_properties(velmoran PROPERTIES INSTALL_RPATH "${velmoran_bin_to_lib}")
endif()

install(TARGETS velmoran RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${VELMORAN_DESKTOP_ENTRY}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)

# The AppStream metadata: the desktop entry it describes, the project's
# pages, and its releases as CHANGELOG.md lists them ("## 2.0.0 - 2027-01-02"),
# newest first.
set(VELMORAN_HOMEPAGE "https://velmoran.example.org/" CACHE STRING
  "The project's home page, named in the AppStream metadata")
set(VELMORAN_SCREENSHOT_URL "${VELMORAN_HOMEPAGE}screenshot.png" CACHE STRING
  "Where the AppStream metadata's screenshot (docs/screenshot.png) is published")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md velmoran_release_lines
  REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
set(VELMORAN_METAINFO_RELEASES "")
foreach(line IN LISTS velmoran_release_lines)
  string(REGEX REPLACE "^## ([^ ]+) - (.*)$" "    <release version=\"\\1\" date=\"\\2\"/>\n" release "${line}")
  string(APPEND VELMORAN_METAINFO_RELEASES "${release}")
endforeach()
string(REGEX REPLACE "\n$" "" VELMORAN_METAINFO_RELEASES "${VELMORAN_METAINFO_RELEASES}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
configure_file(${velmoran_desktop_dir}/org.velmoran.velmoran.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/metainfo/org.velmoran.velmoran.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/metainfo/org.velmoran.velmoran.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

install(FILES ${velmoran_desktop_dir}/icons/velmoran.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${velmoran_desktop_dir}/icons/velmoran-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME velmoran.png COMPONENT program)
endforeach()

# The man page with the project's version and release date, compressed as
# Debian ships man pages (gzip -n: no name or time stamp, the same bytes on
# every build).
find_program(VELMORAN_GZIP gzip REQUIRED)
configure_file(${velmoran_desktop_dir}/velmoran.1.in ${PROJECT_BINARY_DIR}/man/velmoran.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/velmoran.1.gz
  COMMAND ${VELMORAN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/man/velmoran.1 > ${PROJECT_BINARY_DIR}/man/velmoran.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/man/velmoran.1
  VERBATIM)
add_custom_target(velmoran_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/man/velmoran.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/velmoran.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
