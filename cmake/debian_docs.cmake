# The files every Debian package of this project carries in
# /usr/share/doc/<package>: the copyright file in the machine-readable format,
# made from the repository's LICENSE, and the package's changelog, gzipped.
# Included by each package's own packaging file:
#   zelk_debian_docs(PACKAGE <name> COMPONENT <component> CHANGELOG <file>
#                    MAINTAINER "<name> <address>" [DESTINATION <dir>])
# DESTINATION defaults to share/doc/<name> (under CPACK_PACKAGING_INSTALL_PREFIX).
include_guard(GLOBAL)

# Gzips SOURCE into OUTPUT at build time, as Debian wants manual pages and
# changelogs; -n keeps the name and time out of the file, so the package does
# not change with the build's time or path. ZELK_GZIP_TARGET names the target
# that makes it, for a target outside ALL that needs the file.
function(zelk_gzip_file SOURCE OUTPUT)
  get_filename_component(folder ${OUTPUT} DIRECTORY)
  get_filename_component(name ${OUTPUT} NAME)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND gzip -n -9 -c ${SOURCE} > ${OUTPUT}
    DEPENDS ${SOURCE}
    VERBATIM)
  get_filename_component(folder_name ${folder} NAME)
  string(MAKE_C_IDENTIFIER "zelk_gzip_${folder_name}_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${OUTPUT})
  set(ZELK_GZIP_TARGET ${target} PARENT_SCOPE)
endfunction()

# The copyright file: the holder and the licence text are taken from LICENSE,
# so the two cannot disagree. MIT is "Expat" in Debian's licence names.
function(zelk_debian_copyright OUTPUT MAINTAINER)
  set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set(template ${PROJECT_SOURCE_DIR}/packaging/copyright.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file} ${template})
  file(READ ${license_file} license)
  if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "LICENSE has no line 'Copyright (c) <year> <holder>' before its text")
  endif()
  set(ZELK_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n+$" "" text "${CMAKE_MATCH_2}")
  # A field's text goes on lines starting with a blank; an empty line is " .".
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  set(ZELK_LICENSE_TEXT " ${text}")
  set(ZELK_DEB_MAINTAINER "${MAINTAINER}")
  configure_file(${template} ${OUTPUT} @ONLY)
endfunction()

# The changelog's entries are signed by ZELK_DEB_MAINTAINER (@ZELK_DEB_MAINTAINER@
# in the file), so the address is written once for every package.
# ZELK_DEBIAN_DOCS_TARGET names the target that makes the gzipped changelog.
function(zelk_debian_docs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL" "PACKAGE;COMPONENT;CHANGELOG;DESTINATION" "")
  if(NOT arg_DESTINATION)
    set(arg_DESTINATION share/doc/${arg_PACKAGE})
  endif()
  set(folder ${CMAKE_BINARY_DIR}/package/${arg_PACKAGE})
  zelk_debian_copyright(${folder}/copyright "${ZELK_DEB_MAINTAINER}")
  # A native package (no Debian revision in its version) keeps its changelog
  # as changelog.gz.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${arg_CHANGELOG})
  configure_file(${arg_CHANGELOG} ${folder}/changelog @ONLY)
  zelk_gzip_file(${folder}/changelog ${folder}/changelog.gz)
  set(ZELK_DEBIAN_DOCS_TARGET ${ZELK_GZIP_TARGET} PARENT_SCOPE)
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${folder}/copyright ${folder}/changelog.gz
          DESTINATION ${arg_DESTINATION} COMPONENT ${arg_COMPONENT} ${exclude})
endfunction()

# The CPack project file both packages' makings read: the files' times are
# SOURCE_DATE_EPOCH, from the caller or else the last commit; without a git
# checkout, this fixed time.
function(zelk_debian_time_file OUTPUT)
  file(WRITE ${OUTPUT}
       "set(ZELK_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n"
       "include(\"${PROJECT_SOURCE_DIR}/cmake/source_date_epoch.cmake\")\n"
       "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")\n  set(ENV{SOURCE_DATE_EPOCH} 1765843200)\nendif()\n")
endfunction()

# The pictures docs/user-guide.md links as images/..., installed into
# DESTINATION for COMPONENT; a linked picture missing from docs/ is reported.
function(zelk_guide_pictures DESTINATION COMPONENT)
  set(guide ${PROJECT_SOURCE_DIR}/docs/user-guide.md)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
  file(READ ${guide} text)
  string(REGEX MATCHALL "\\(images/[A-Za-z0-9_.-]+\\)" links "${text}")
  list(REMOVE_DUPLICATES links)
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\((.*)\\)$" "\\1" picture "${link}")
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${picture})
      install(FILES ${PROJECT_SOURCE_DIR}/docs/${picture} DESTINATION ${DESTINATION} COMPONENT ${COMPONENT})
    else()
      message(WARNING "The user guide shows ${picture}, which is not in docs/")
    endif()
  endforeach()
endfunction()
