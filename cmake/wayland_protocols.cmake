# velmoran_wayland_protocols(<target> CLIENT|SERVER <protocol-xml>...): a
# static library of one side of Wayland protocols (relative to the
# wayland-protocols package's data directory, e.g.
# stable/xdg-shell/xdg-shell.xml), generated at build time by wayland-scanner.
# CLIENT is the code a client such as the bare benchmark client links, on
# libwayland-client; SERVER is the compositor's side, for the tests' own
# compositors on libwayland-server. The headers (<name>-client-protocol.h or
# <name>-server-protocol.h) are on the target's include path. Nothing of the
# generated code is kept in the source tree.
include_guard(GLOBAL)
enable_language(C)
find_package(PkgConfig REQUIRED)
pkg_get_variable(VELMORAN_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT VELMORAN_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian: wayland-protocols)")
endif()
find_program(VELMORAN_WAYLAND_SCANNER wayland-scanner REQUIRED)

function(velmoran_wayland_protocols target side)
  if(side STREQUAL "CLIENT")
    set(kind client)
  elseif(side STREQUAL "SERVER")
    set(kind server)
  else()
    message(FATAL_ERROR "velmoran_wayland_protocols: CLIENT or SERVER, not '${side}'")
  endif()
  # The side's libwayland, imported once in the calling directory.
  if(NOT TARGET PkgConfig::VELMORAN_WAYLAND_${side})
    pkg_check_modules(VELMORAN_WAYLAND_${side} REQUIRED IMPORTED_TARGET wayland-${kind})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(sources)
  foreach(relative ${ARGN})
    set(xml ${VELMORAN_WAYLAND_PROTOCOLS_DIR}/${relative})
    get_filename_component(name ${xml} NAME_WE)
    add_custom_command(
      OUTPUT ${out}/${name}-${kind}-protocol.h ${out}/${name}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${VELMORAN_WAYLAND_SCANNER} ${kind}-header ${xml} ${out}/${name}-${kind}-protocol.h
      COMMAND ${VELMORAN_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
      DEPENDS ${xml}
      VERBATIM)
    list(APPEND sources ${out}/${name}-${kind}-protocol.h ${out}/${name}-protocol.c)
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC PkgConfig::VELMORAN_WAYLAND_${side})
endfunction()
