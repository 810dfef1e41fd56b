# Installs the decimal library as a package, in two install components that
# `cmake --install <build> --component NAME` installs alone, and that the
# Debian packages are made of (cmake/debian_package.cmake):
# - decimal_runtime: the shared library, when it is built shared;
# - decimal_development: the public headers as <includedir>/velmoran/decimal.h
#   and <includedir>/velmoran/decimal_version.h, so that users write
#   #include <velmoran/decimal.h> as the program and the tests here do; the
#   static library, or the shared library's link name; a CMake package,
#   found by find_package(velmoran_decimal CONFIG), with the imported target
#   velmoran::decimal and a version file (the same major version is
#   compatible); and a pkg-config file, velmoran-decimal.pc;
# and a third, documentation: README.md, CHANGELOG.md, LICENSE and the pages
# of docs/ that the README links to, in share/doc/velmoran (named for the
# project, whatever a parent project's CMAKE_INSTALL_DOCDIR says), where the
# README's links find them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(velmoran_decimal_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/velmoran_decimal)

install(TARGETS velmoran_decimal EXPORT velmoran_decimal_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT decimal_development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT decimal_runtime
    NAMELINK_COMPONENT decimal_development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT decimal_runtime)
install(FILES ${PROJECT_SOURCE_DIR}/decimal/include/velmoran/decimal.h
  ${PROJECT_BINARY_DIR}/decimal/include/velmoran/decimal_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmoran COMPONENT decimal_development)
install(EXPORT velmoran_decimal_targets
  NAMESPACE velmoran::
  FILE velmoran_decimal-targets.cmake
  DESTINATION ${velmoran_decimal_package_dir} COMPONENT decimal_development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/velmoran_decimal-config.cmake.in
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config.cmake
  INSTALL_DESTINATION ${velmoran_decimal_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velmoran_decimal-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config.cmake
  ${PROJECT_BINARY_DIR}/velmoran_decimal-config-version.cmake
  DESTINATION ${velmoran_decimal_package_dir} COMPONENT decimal_development)

# pkg-config: the file is written when it is installed, with the prefix it
# is installed under (`cmake --install --prefix`, or /usr in the Debian
# packages), as absolute paths: pkg-config leaves out a directory that the
# compiler searches anyway (-I/usr/include, -L/usr/lib) only when it is
# spelled as such, and prints a plain -I<prefix>/include everywhere else.
get_target_property(velmoran_decimal_type velmoran_decimal TYPE)
set(VELMORAN_PC_CFLAGS "")
if(velmoran_decimal_type STREQUAL "SHARED_LIBRARY")
  set(VELMORAN_PC_CFLAGS " -DVELMORAN_DECIMAL_SHARED")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(VELMORAN_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(VELMORAN_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
# All but the prefix now; the prefix when installed.
set(VELMORAN_PC_PREFIX "@VELMORAN_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velmoran-decimal.pc.in
  ${PROJECT_BINARY_DIR}/pkgconfig/velmoran-decimal.pc.in @ONLY)
# (Written in place, as install(FILES) would copy it: two installs to two
# prefixes at once do not share a file in the build tree.)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(velmoran_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(velmoran_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  string(REGEX REPLACE \"(.)/+$\" \"\\\\1\" VELMORAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(velmoran_pc_file \"\$ENV{DESTDIR}${velmoran_pc_destination}/velmoran-decimal.pc\")
  message(STATUS \"Installing: \${velmoran_pc_file}\")
  configure_file(\"${PROJECT_BINARY_DIR}/pkgconfig/velmoran-decimal.pc.in\" \"\${velmoran_pc_file}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${velmoran_pc_file}\")
" COMPONENT decimal_development)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoran COMPONENT documentation)
# The pages the README links to, and the screenshot it shows, found in it
# so that a link added there is installed with it.
file(READ ${PROJECT_SOURCE_DIR}/README.md velmoran_readme)
string(REGEX MATCHALL "\\(docs/[A-Za-z0-9_.-]+\\)" velmoran_readme_links "${velmoran_readme}")
set(velmoran_readme_docs)
foreach(link IN LISTS velmoran_readme_links)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" link "${link}")
  list(APPEND velmoran_readme_docs ${PROJECT_SOURCE_DIR}/${link})
endforeach()
list(REMOVE_DUPLICATES velmoran_readme_docs)
install(FILES ${velmoran_readme_docs}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmoran/docs COMPONENT documentation)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
