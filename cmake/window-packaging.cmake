# The Debian package zelk-ctrl-window, made from the native build:
#   cmake --build build/native --target window_package
# gives build/native/zelk-ctrl-window_1.0_i386.deb: the product zelk_ctrl.exe
# (from build/i686, scripts/build.sh i686), the 32-bit Wine port library and
# its placeholder, the port keeper, the launcher zelk_ctrl-window with its
# manual page, the desktop entry and icons.
# i386, since the library is a 32-bit Linux library; it installs on amd64 with
# the i386 architecture added, and depends on 32-bit Wine.
#
# Both Debian packages are made the same way: CPack's DEB generator over the
# install rules of the package's own component, with the copyright file, the
# changelog and the files' time from debian_docs.cmake. This one has a CPack
# configuration of its own (a build has one CPack configuration per include
# of CPack, which the Linux program's package takes) that packs the
# component installed into a folder of its own; its install rules are left
# out of a plain install, as they need the product of another build.
if(NOT TARGET wine_bridge_i386)
  return()
endif()
# The icons are drawn from the .ico by a Python script: looked for here too,
# since a build without tests (-DZELK_BUILD_TESTS=OFF) does not look for
# Python otherwise.
if(NOT Python3_EXECUTABLE)
  find_package(Python3 COMPONENTS Interpreter)
endif()
if(NOT Python3_EXECUTABLE)
  message(STATUS "zelk-ctrl-window package (target window_package) not made: no Python 3")
  return()
endif()
include(${PROJECT_SOURCE_DIR}/cmake/debian_docs.cmake)

set(ZELK_WINDOW_PROGRAM ${PROJECT_SOURCE_DIR}/build/i686/src/windows/zelk_ctrl.exe
    CACHE FILEPATH "The product zelk_ctrl.exe that the window package ships")
set(ZELK_WINDOW_PACKAGE zelk-ctrl-window)
set(ZELK_WINDOW_COMPONENT window_package)
set(ZELK_WINDOW_DEB ${CMAKE_BINARY_DIR}/${ZELK_WINDOW_PACKAGE}_${PROJECT_VERSION}_i386.deb)
set(ZELK_WINDOW_FILES ${CMAKE_BINARY_DIR}/package/window)
set(ZELK_WINDOW_ICON_SIZES 16 32 48 64 128 256)
set(window_source ${PROJECT_SOURCE_DIR}/packaging/window)
set(window_lib lib/${ZELK_WINDOW_PACKAGE})

# Made for the package: the library and the keeper with only what runs (no
# symbols, no notes of the build), the icons drawn for their sizes, the
# manual page gzipped.
set(window_library ${ZELK_WINDOW_FILES}/inpout32.dll.so)
set(window_keeper ${ZELK_WINDOW_FILES}/zelk-port-keeper)
set(strip_options --strip-unneeded --remove-section=.comment --remove-section=.note)
add_custom_command(OUTPUT ${window_library} ${window_keeper}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZELK_WINDOW_FILES}
  COMMAND strip ${strip_options} -o ${window_library} $<TARGET_PROPERTY:wine_bridge_i386,OUTPUT>
  COMMAND strip ${strip_options} -o ${window_keeper} $<TARGET_PROPERTY:port_keeper_i386,OUTPUT>
  # The files themselves, so a rebuilt library or keeper is stripped again.
  DEPENDS wine_bridge_i386 port_keeper_i386
          $<TARGET_PROPERTY:wine_bridge_i386,OUTPUT> $<TARGET_PROPERTY:port_keeper_i386,OUTPUT>
  VERBATIM)
set(window_icons)
foreach(size IN LISTS ZELK_WINDOW_ICON_SIZES)
  list(APPEND window_icons ${ZELK_WINDOW_FILES}/icons/${size}x${size}.png)
endforeach()
add_custom_command(OUTPUT ${window_icons}
  COMMAND ${Python3_EXECUTABLE} ${window_source}/ico_to_png.py ${PROJECT_SOURCE_DIR}/res/zelk_ctrl.ico
          ${ZELK_WINDOW_FILES}/icons ${ZELK_WINDOW_ICON_SIZES}
  DEPENDS ${PROJECT_SOURCE_DIR}/res/zelk_ctrl.ico ${window_source}/ico_to_png.py
  VERBATIM)
zelk_gzip_file(${window_source}/zelk_ctrl-window.1 ${ZELK_WINDOW_FILES}/zelk_ctrl-window.1.gz)
set(window_manual_target ${ZELK_GZIP_TARGET})
add_custom_target(window_package_files DEPENDS ${window_library} ${window_keeper} ${window_icons})
# The files made by targets of ALL, by those targets: window_package builds
# on its own in a fresh build folder, and no file's rule runs in two targets.
add_dependencies(window_package_files wine_bridge_placeholder_i386 ${window_manual_target})

set(install_window COMPONENT ${ZELK_WINDOW_COMPONENT} EXCLUDE_FROM_ALL)
install(PROGRAMS ${window_source}/zelk_ctrl-window DESTINATION bin ${install_window})
install(FILES ${ZELK_WINDOW_PROGRAM} $<TARGET_PROPERTY:wine_bridge_placeholder_i386,OUTPUT>
        DESTINATION ${window_lib} ${install_window})
install(FILES ${window_library} DESTINATION ${window_lib}/wine ${install_window})
install(PROGRAMS ${window_keeper} DESTINATION ${window_lib}/wine ${install_window})
install(FILES ${ZELK_WINDOW_FILES}/zelk_ctrl-window.1.gz DESTINATION share/man/man1 ${install_window})
install(FILES ${window_source}/${ZELK_WINDOW_PACKAGE}.desktop DESTINATION share/applications ${install_window})
install(FILES ${window_source}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME ${ZELK_WINDOW_PACKAGE} ${install_window})
foreach(size IN LISTS ZELK_WINDOW_ICON_SIZES)
  install(FILES ${ZELK_WINDOW_FILES}/icons/${size}x${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${ZELK_WINDOW_PACKAGE}.png ${install_window})
endforeach()
zelk_debian_docs(PACKAGE ${ZELK_WINDOW_PACKAGE} COMPONENT ${ZELK_WINDOW_COMPONENT} EXCLUDE_FROM_ALL
                 CHANGELOG ${window_source}/changelog)
add_dependencies(window_package_files ${ZELK_DEBIAN_DOCS_TARGET})
# Window mode drives USB chips too (the keeper), so the package opens them to
# the user at the seat as the Linux program's package does: the same rule,
# under a name of its own, so that either package installs alone or beside
# the other (two packages may not ship one file; a rule read twice does the
# same). A dependency on zelk-ctrl instead would not do: that package is of
# the machine's architecture, this one i386, and it would bring a program
# window users need not have.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/60-zelk-ctrl.rules DESTINATION lib/udev/rules.d
        RENAME 60-${ZELK_WINDOW_PACKAGE}.rules ${install_window})

set(ZELK_WINDOW_CPACK_CONFIG ${CMAKE_BINARY_DIR}/package/CPackWindowConfig.cmake)
zelk_debian_time_file(${CMAKE_BINARY_DIR}/package/debian-time.cmake)
set(window_description
  "zelk_ctrl-window runs the Windows program zelk_ctrl.exe under 32-bit Wine on\na real parallel port: the window with the buttons P1 to P4 and its options,\nor profile mode (-p N) for scripts. The program's port library inpout32.dll\nis a Wine library here; a small keeper process outside Wine owns the port\n(through the kernel's ppdev device) and releases a pressed button however\nthe program ends. For profile mode alone the native zelk-ctrl package\nneeds no Wine.")
file(WRITE ${ZELK_WINDOW_CPACK_CONFIG}
  "set(CPACK_GENERATOR DEB)\n"
  "set(CPACK_INSTALLED_DIRECTORIES \"${ZELK_WINDOW_FILES}/root;usr\")\n"
  "set(CPACK_PACKAGE_NAME ${ZELK_WINDOW_PACKAGE})\n"
  "set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})\n"
  "set(CPACK_PACKAGE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR})\n"
  "set(CPACK_PACKAGE_VERSION_MINOR ${PROJECT_VERSION_MINOR})\n"
  "set(CPACK_PACKAGE_FILE_NAME ${ZELK_WINDOW_PACKAGE}_${PROJECT_VERSION}_i386)\n"
  "set(CPACK_SYSTEM_NAME Linux)\n"
  "set(CPACK_TOPLEVEL_TAG Linux)\n"
  "set(CPACK_SET_DESTDIR OFF)\n"
  "set(CPACK_THREADS 1)\n"
  "set(CPACK_READELF_EXECUTABLE \"${CMAKE_READELF}\")\n"
  "set(CPACK_OBJDUMP_EXECUTABLE \"${CMAKE_OBJDUMP}\")\n"
  "set(CPACK_OBJCOPY_EXECUTABLE \"${CMAKE_OBJCOPY}\")\n"
  "set(CPACK_PACKAGE_VENDOR \"zelk_ctrl team\")\n"
  "set(CPACK_PACKAGE_CONTACT \"${ZELK_DEB_MAINTAINER}\")\n"
  "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"${ZELK_DEB_MAINTAINER}\")\n"
  "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"press the buttons of a ZELK device, window mode included, under Wine\")\n"
  "set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"${window_description}\")\n"
  "set(CPACK_PACKAGE_DESCRIPTION \"${window_description}\")\n"
  "set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)\n"
  # Wine loads the library; the launcher gives its prefix Wine's fonts and
  # Liberation Serif for Times New Roman, as the tests' prefix has them.
  "set(CPACK_DEBIAN_PACKAGE_DEPENDS \"wine (>= 8.0~), wine32 (>= 8.0~), fonts-wine, fonts-liberation\")\n"
  "set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)\n"
  "set(CPACK_DEBIAN_PACKAGE_SECTION utils)\n"
  "set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)\n"
  "set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)\n"
  "set(CPACK_PACKAGING_INSTALL_PREFIX /usr)\n"
  "set(CPACK_PACKAGE_DIRECTORY \"${CMAKE_BINARY_DIR}\")\n"
  "set(CPACK_PROJECT_CONFIG_FILE \"${CMAKE_BINARY_DIR}/package/debian-time.cmake\")\n")
add_custom_target(window_package
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZELK_WINDOW_DEB} ${ZELK_WINDOW_FILES}/root
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --component ${ZELK_WINDOW_COMPONENT}
          --prefix ${ZELK_WINDOW_FILES}/root
  # dpkg-shlibdeps looks the libraries' packages up for the package's
  # architecture, not the build machine's.
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=i386 ${CMAKE_CPACK_COMMAND} --config ${ZELK_WINDOW_CPACK_CONFIG}
  DEPENDS window_package_files
  BYPRODUCTS ${ZELK_WINDOW_DEB}
  COMMENT "Making ${ZELK_WINDOW_PACKAGE}_${PROJECT_VERSION}_i386.deb"
  VERBATIM)
