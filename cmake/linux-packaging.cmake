# The Debian package of the Linux program, made from the native build:
#   cmake --build build/native --target package
# gives build/native/zelk-ctrl_1.0_<arch>.deb with /usr/bin/zelk_ctrl and
# the manual page zelk_ctrl(1). Its dependencies (libieee1284-3, libc6,
# libstdc++6...) come from dpkg-shlibdeps. The port simulator never goes in.
if(WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET zelk_ctrl)
  return()
endif()

# Only this component is packaged, so test tools cannot slip in.
set(ZELK_DEB_COMPONENT linux_package)

install(TARGETS zelk_ctrl RUNTIME DESTINATION bin COMPONENT ${ZELK_DEB_COMPONENT})

# Debian wants manual pages gzipped; -n keeps the name and time out of the
# file, so the package does not change with the build's time or path.
set(ZELK_MAN_SOURCE ${PROJECT_SOURCE_DIR}/packaging/linux/zelk_ctrl.1)
set(ZELK_MAN_PAGE ${CMAKE_BINARY_DIR}/package/zelk_ctrl.1.gz)
add_custom_command(OUTPUT ${ZELK_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND gzip -n -9 -c ${ZELK_MAN_SOURCE} > ${ZELK_MAN_PAGE}
  DEPENDS ${ZELK_MAN_SOURCE}
  VERBATIM)
add_custom_target(zelk_ctrl_man_page ALL DEPENDS ${ZELK_MAN_PAGE})
install(FILES ${ZELK_MAN_PAGE} DESTINATION share/man/man1 COMPONENT ${ZELK_DEB_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-ctrl)  # Debian package names take no underscore
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zelk_ctrl team")
set(CPACK_PACKAGE_CONTACT "zelk_ctrl team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "press the buttons of a ZELK device through a PC parallel port")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "zelk_ctrl -p N presses button N (1 to 8) of a ZELK device wired to the data\nlines of a parallel port for 100 ms, through libieee1284 and ppdev. The port\naddress comes from ./ZELK4p.ini; -v and -l write a time-stamped event log.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZELK_DEB_COMPONENT})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_SOURCE_GENERATOR "")

# Reproducible: the files' times in the package are SOURCE_DATE_EPOCH, taken
# from the caller or else from the last commit when the package is made (a
# fixed time without a git checkout).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/cpack-time.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "set(ZELK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n"
     "include(\"${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake\")\n"
     "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")\n  set(ENV{SOURCE_DATE_EPOCH} 1765843200)\nendif()\n")
include(CPack)
