# The release package zelk_ctrl-1.0-win32.zip and its checksum file
# zelk_ctrl-1.0-win32.zip.sha256, made from the i686 build:
#   cmake --build build/i686 --target package
# It holds the program, the user guide (with the pictures it shows) and an
# example settings file. The port simulator never goes in: only the real
# inpout32.dll may drive a device.
if(NOT WIN32)
  return()
endif()

# Only this component is packaged, so install rules that other parts of the
# tree may add (test tools, the simulator) cannot slip into the zip.
set(ZELK_PACKAGE_COMPONENT release)

install(TARGETS zelk_ctrl RUNTIME DESTINATION . COMPONENT ${ZELK_PACKAGE_COMPONENT})

# The guide goes in with CRLF line ends, since Windows 7's Notepad shows only
# those as line breaks; otherwise unchanged (no variable substitution).
set(ZELK_GUIDE_SOURCE ${PROJECT_SOURCE_DIR}/docs/user-guide.md)
set(ZELK_GUIDE ${CMAKE_BINARY_DIR}/package/user-guide.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZELK_GUIDE_SOURCE})
file(READ ${ZELK_GUIDE_SOURCE} ZELK_GUIDE_TEXT)
string(REPLACE "\r\n" "\n" ZELK_GUIDE_TEXT "${ZELK_GUIDE_TEXT}")
string(REPLACE "\n" "\r\n" ZELK_GUIDE_TEXT "${ZELK_GUIDE_TEXT}")
file(WRITE ${ZELK_GUIDE} "${ZELK_GUIDE_TEXT}")
install(FILES ${ZELK_GUIDE} ${PROJECT_SOURCE_DIR}/packaging/ZELK4p.ini
        DESTINATION . COMPONENT ${ZELK_PACKAGE_COMPONENT})

# The pictures the guide shows, under the same relative path as in docs/.
string(REGEX MATCHALL "\\(images/[A-Za-z0-9_.-]+\\)" ZELK_GUIDE_PICTURES "${ZELK_GUIDE_TEXT}")
list(REMOVE_DUPLICATES ZELK_GUIDE_PICTURES)
foreach(link IN LISTS ZELK_GUIDE_PICTURES)
  string(REGEX REPLACE "^\\((.*)\\)$" "\\1" picture "${link}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${picture})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/${picture} DESTINATION images COMPONENT ${ZELK_PACKAGE_COMPONENT})
  else()
    message(WARNING "The user guide shows ${picture}, which is not in docs/")
  endif()
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME zelk_ctrl)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zelk_ctrl team")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Presses the buttons of a ZELK device through a PC parallel port")
set(CPACK_PACKAGE_FILE_NAME zelk_ctrl-${PROJECT_VERSION}-win32)
# Unpacks into a folder of its own, named like the zip.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZELK_PACKAGE_COMPONENT})
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# No CPACK_STRIP_FILES: the program is linked stripped, and strip would give
# it a time stamp again.
# Reproducible: every entry gets the time of the last commit, in a fixed
# order; a SHA-256 checksum file goes beside the zip.
set(CPACK_ZELK_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release_checksum.cmake)
include(CPack)
