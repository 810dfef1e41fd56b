# Installs the decimal library as a package:
# - the library, and its public headers as <includedir>/velmoran/decimal.h
#   and <includedir>/velmoran/decimal_version.h, so that users write
#   #include <velmoran/decimal.h> as the program and the tests here do;
# - a CMake package, found by find_package(velmoran_decimal CONFIG), with the
#   imported target velmoran::decimal and a version file (same major version
#   is compatible);
# - a pkg-config file, velmoran-decimal.pc, whose paths are relative to its
#   own place, so that `cmake --install --prefix` may put it anywhere;
# - the documentation: README.md, CHANGELOG.md and LICENSE in
#   share/doc/velmoran (named for the project, whatever a parent project's
#   CMAKE_INSTALL_DOCDIR says).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(velmoran_decimal_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velmoran_decimal)

install(TARGETS velmoran_decimal EXPORT velmoran_decimal_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/decimal/include/velmoran/decimal.h
  ${PROJECT_BINARY_DIR}/decimal/include/velmoran/decimal_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmoran)
install(EXPORT velmoran_decimal_targets
  NAMESPACE velmoran::
  FILE velmoran_decimal-targets.cmake
  DESTINATION ${velmoran_decimal_package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoran_decimal-config.cmake.in
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config.cmake
  INSTALL_DESTINATION ${velmoran_decimal_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoran_decimal-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config.cmake
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config-version.cmake
  DESTINATION ${velmoran_decimal_package_dir})

# pkg-config: the prefix as seen from the directory of the .pc file.
set(velmoran_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${velmoran_pkgconfig_dir}")
  set(VELMORAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH velmoran_pc_up "/prefix/${velmoran_pkgconfig_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" velmoran_pc_up "${velmoran_pc_up}")
  set(VELMORAN_PC_PREFIX "\${pcfiledir}/${velmoran_pc_up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VELMORAN_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VELMORAN_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
get_target_property(velmoran_decimal_type velmoran_decimal TYPE)
set(VELMORAN_PC_CFLAGS "")
if(velmoran_decimal_type STREQUAL "SHARED_LIBRARY")
  set(VELMORAN_PC_CFLAGS " -DVELMORAN_DECIMAL_SHARED")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmoran-decimal.pc.in
  ${PROJECT_BINARY_DIR}/velmoran-decimal.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmoran-decimal.pc DESTINATION ${velmoran_pkgconfig_dir})

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoran)
