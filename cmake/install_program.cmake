# Installs the Linux program as desktops expect a desktop program:
#   bin/velmoran
#   share/applications/velmoran.desktop     (StartupWMClass is the window's
#                                            WM_CLASS class, Icon the icon's
#                                            name and the Wayland app_id)
#   share/icons/hicolor/scalable/apps/velmoran.svg and the PNG sizes
#   share/metainfo/org.velmoran.velmoran.metainfo.xml   (AppStream)
#   share/man/man1/velmoran.1.gz
include(GNUInstallDirs)

set(velmoran_desktop_dir ${PROJECT_SOURCE_DIR}/app/desktop)

install(TARGETS velmoran RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${velmoran_desktop_dir}/velmoran.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${velmoran_desktop_dir}/org.velmoran.velmoran.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${velmoran_desktop_dir}/icons/velmoran.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${velmoran_desktop_dir}/icons/velmoran-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME velmoran.png)
endforeach()

# The man page with the project's version, compressed as Debian ships man
# pages (gzip -n: no name or time stamp, the same bytes on every build).
find_program(VELMORAN_GZIP gzip REQUIRED)
configure_file(${velmoran_desktop_dir}/velmoran.1.in ${PROJECT_BINARY_DIR}/man/velmoran.1 @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/velmoran.1.gz
  COMMAND ${VELMORAN_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/man/velmoran.1 > ${PROJECT_BINARY_DIR}/man/velmoran.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/man/velmoran.1
  VERBATIM)
add_custom_target(velmoran_man_page ALL DEPENDS ${PROJECT_BINARY_DIR}/man/velmoran.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/man/velmoran.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
