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
# not change with the build's time or path.
function(zelk_gzip_file SOURCE OUTPUT)
  get_filename_component(folder ${OUTPUT} DIRECTORY)
  get_filename_component(name ${OUTPUT} NAME)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND gzip -n -9 -c ${SOURCE} > ${OUTPUT}
    DEPENDS ${SOURCE}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "zelk_gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${OUTPUT})
endfunction()

# The copyright file: the holder and the licence text are taken from LICENSE,
# so the two cannot disagree. MIT is "Expat" in Debian's licence names.
function(zelk_debian_copyright OUTPUT MAINTAINER)
  set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
  set(template ${PROJECT_SOURCE_DIR}/packaging/linux/copyright.in)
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

function(zelk_debian_docs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PACKAGE;COMPONENT;CHANGELOG;MAINTAINER;DESTINATION" "")
  if(NOT arg_DESTINATION)
    set(arg_DESTINATION share/doc/${arg_PACKAGE})
  endif()
  set(folder ${CMAKE_BINARY_DIR}/package/${arg_PACKAGE})
  zelk_debian_copyright(${folder}/copyright "${arg_MAINTAINER}")
  # A native package (no Debian revision in its version) keeps its changelog
  # as changelog.gz.
  zelk_gzip_file(${arg_CHANGELOG} ${folder}/changelog.gz)
  install(FILES ${folder}/copyright ${folder}/changelog.gz
          DESTINATION ${arg_DESTINATION} COMPONENT ${arg_COMPONENT})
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
