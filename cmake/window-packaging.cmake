# The Debian package zelk-ctrl-window, made from the native build:
#   cmake --build build/native --target window_package
# gives build/native/zelk-ctrl-window_1.0_i386.deb: the product zelk_ctrl.exe
# (from build/i686, scripts/build.sh i686), the 32-bit Wine port library and
# its placeholder, the launcher zelk_ctrl-window with its manual page, the
# desktop entry and icons (packaging/window/make_deb.py stages and packs them).
# i386, since the library is a 32-bit Linux library; it installs on amd64 with
# the i386 architecture added, and depends on 32-bit Wine.
if(NOT TARGET wine_bridge_i386)
  return()
endif()

set(ZELK_WINDOW_PROGRAM ${PROJECT_SOURCE_DIR}/build/i686/src/windows/zelk_ctrl.exe
    CACHE FILEPATH "The product zelk_ctrl.exe that the window package ships")
set(ZELK_WINDOW_DEB ${CMAKE_BINARY_DIR}/zelk-ctrl-window_${PROJECT_VERSION}_i386.deb)

# The release time: SOURCE_DATE_EPOCH from the caller, else the last commit
# (cmake/source_date_epoch.cmake, as for the other packages).
set(ZELK_WINDOW_SCRIPT ${CMAKE_BINARY_DIR}/package/window-package.cmake)
file(WRITE ${ZELK_WINDOW_SCRIPT}
  "set(ZELK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n"
  "include(\"${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake\")\n"
  "if(NOT EXISTS \"${ZELK_WINDOW_PROGRAM}\")\n"
  "  message(FATAL_ERROR \"window package: no product at ${ZELK_WINDOW_PROGRAM} (scripts/build.sh i686)\")\n"
  "endif()\n"
  "execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/packaging/window/make_deb.py\"\n"
  "  --stage \"${CMAKE_BINARY_DIR}/package/window\" --output \"${ZELK_WINDOW_DEB}\"\n"
  "  --version ${PROJECT_VERSION} --arch i386 --maintainer \"${ZELK_DEB_MAINTAINER}\"\n"
  "  --program \"${ZELK_WINDOW_PROGRAM}\"\n"
  "  --library \"$<TARGET_PROPERTY:wine_bridge_i386,OUTPUT>\"\n"
  "  --keeper \"$<TARGET_PROPERTY:port_keeper_i386,OUTPUT>\"\n"
  "  --placeholder \"$<TARGET_PROPERTY:wine_bridge_placeholder_i386,OUTPUT>\"\n"
  "  COMMAND_ERROR_IS_FATAL ANY)\n")
file(GENERATE OUTPUT ${ZELK_WINDOW_SCRIPT}.generated INPUT ${ZELK_WINDOW_SCRIPT})
add_custom_target(window_package
  COMMAND ${CMAKE_COMMAND} -P ${ZELK_WINDOW_SCRIPT}.generated
  DEPENDS wine_bridge_i386 port_keeper_i386 wine_bridge_placeholder_i386
  BYPRODUCTS ${ZELK_WINDOW_DEB}
  COMMENT "Making zelk-ctrl-window_${PROJECT_VERSION}_i386.deb"
  VERBATIM)
