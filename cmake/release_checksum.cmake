# Run by CPack after it has made the release zip. Makes the zip the same
# bytes wherever and whenever it is built, then writes its checksum.
#
# The entries' times become SOURCE_DATE_EPOCH when it is set, otherwise the
# time of the last commit; strip-nondeterminism also fixes their order and
# drops the extra fields that carry owners and access times.
set(ZELK_SOURCE_DIR "${CPACK_ZELK_SOURCE_DIR}")
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  message(FATAL_ERROR "No time for the zip's entries: set SOURCE_DATE_EPOCH or build from a git checkout")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND strip-nondeterminism --type zip --timestamp "${epoch}" "${package}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 "${package}" hash)
  get_filename_component(name "${package}" NAME)
  # CPack copies the package from its work folder to CPACK_PACKAGE_DIRECTORY
  # after this script; the checksum goes there, in the form sha256sum -c reads.
  file(WRITE "${CPACK_PACKAGE_DIRECTORY}/${name}.sha256" "${hash}  ${name}\n")
endforeach()
