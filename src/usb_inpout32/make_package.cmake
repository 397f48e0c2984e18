# Makes the USB port library's zip, PACKAGE.zip in OUTPUT_DIR, and its
# checksum file PACKAGE.zip.sha256 (sha256sum -c form): the library, its
# chip keeper and its guide (CRLF line ends, for Windows 7's Notepad) in a folder named like the
# zip. The same commit gives the same bytes anywhere, as the product's zip:
# fixed file modes, entries in a fixed order with the time of the last
# commit (SOURCE_DATE_EPOCH when set), the library and keeper linked without a time stamp.
#   cmake -DZELK_SOURCE_DIR=... -DLIBRARY=... -DKEEPER=... -DGUIDE=... -DPACKAGE=...
#         -DOUTPUT_DIR=... -DSTAGING_DIR=... -P make_package.cmake
foreach(name ZELK_SOURCE_DIR LIBRARY KEEPER GUIDE PACKAGE OUTPUT_DIR STAGING_DIR)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "make_package.cmake needs -D${name}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_date_epoch.cmake)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  message(FATAL_ERROR "No time for the zip's entries: set SOURCE_DATE_EPOCH or build from a git checkout")
endif()

set(folder ${STAGING_DIR}/${PACKAGE})
file(REMOVE_RECURSE ${STAGING_DIR})
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${LIBRARY} ${folder}/inpout32.dll)
file(COPY_FILE ${KEEPER} ${folder}/zelk-chip-keeper.exe)
file(READ ${GUIDE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${folder}/usb-guide.txt "${text}")
file(CHMOD ${folder} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                          WORLD_READ WORLD_EXECUTE)
file(CHMOD ${folder}/inpout32.dll ${folder}/zelk-chip-keeper.exe ${folder}/usb-guide.txt PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(zip ${OUTPUT_DIR}/${PACKAGE}.zip)
file(REMOVE ${zip} ${zip}.sha256)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip
                        ${PACKAGE}/inpout32.dll ${PACKAGE}/usb-guide.txt ${PACKAGE}/zelk-chip-keeper.exe
                WORKING_DIRECTORY ${STAGING_DIR} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND strip-nondeterminism --type zip --timestamp ${epoch} ${zip} COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${zip} hash)
file(WRITE ${zip}.sha256 "${hash}  ${PACKAGE}.zip\n")
message(STATUS "Made ${zip}")
