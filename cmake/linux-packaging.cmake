# The Debian package of the Linux program, made from the native build:
#   cmake --build build/native --target package
# gives build/native/zelk-ctrl_1.0_<arch>.deb with /usr/bin/zelk_ctrl, the
# udev rule of the USB chips, the manual page zelk_ctrl(1) and, in
# /usr/share/doc/zelk-ctrl, the copyright file, the changelog and the user
# guide with its pictures. Its dependencies (libc6,
# libstdc++6...) come from dpkg-shlibdeps. The port simulator never
# goes in. lintian accepts it without an error or a warning (CTest
# linux_package_lintian).
if(WIN32 OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET zelk_ctrl)
  return()
endif()

# Only this component is packaged, so test tools cannot slip in.
set(ZELK_DEB_COMPONENT linux_package)

install(TARGETS zelk_ctrl RUNTIME DESTINATION bin COMPONENT ${ZELK_DEB_COMPONENT})
# The USB bit-bang chips open to users without root (no group to join at a seat).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-zelk-ctrl.rules
        DESTINATION lib/udev/rules.d COMPONENT ${ZELK_DEB_COMPONENT})

include(${CMAKE_CURRENT_LIST_DIR}/debian_docs.cmake)
set(ZELK_DEB_PACKAGE zelk-ctrl)  # Debian package names take no underscore

set(ZELK_MAN_PAGE ${CMAKE_BINARY_DIR}/package/zelk_ctrl.1.gz)
zelk_gzip_file(${PROJECT_SOURCE_DIR}/packaging/linux/zelk_ctrl.1 ${ZELK_MAN_PAGE})
install(FILES ${ZELK_MAN_PAGE} DESTINATION share/man/man1 COMPONENT ${ZELK_DEB_COMPONENT})

zelk_debian_docs(PACKAGE ${ZELK_DEB_PACKAGE} COMPONENT ${ZELK_DEB_COMPONENT}
                 CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/linux/changelog)
# The user guide, which the manual page's SEE ALSO names, as it is in docs/:
# plain Markdown, not gzipped, so any viewer opens it where the manual page
# says; with the pictures it links, under the same relative path, so that no
# link of the installed guide points at nothing.
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md
        DESTINATION share/doc/${ZELK_DEB_PACKAGE} COMPONENT ${ZELK_DEB_COMPONENT})
zelk_guide_pictures(share/doc/${ZELK_DEB_PACKAGE}/images ${ZELK_DEB_COMPONENT})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZELK_DEB_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zelk_ctrl team")
set(CPACK_PACKAGE_CONTACT "${ZELK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELK_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "press the buttons of a ZELK device through a parallel port or USB chip")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "zelk_ctrl -p N presses button N (1 to 8) of a ZELK device wired to the data\nlines of a parallel port for 100 ms, through the kernel's ppdev device, or\nwired to the pins of a USB bit-bang chip (FT232R, FT245R, FT-X) through\nlibftdi. The port address or the chip comes from ./ZELK4p.ini; -v and -l\nwrite a time-stamped event log.")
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

# Reproducible: the files' times in the package are SOURCE_DATE_EPOCH
# (debian_docs.cmake, the same for both packages).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/debian-time.cmake)
zelk_debian_time_file(${CPACK_PROJECT_CONFIG_FILE})
include(CPack)
