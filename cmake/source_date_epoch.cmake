# Run at packaging time by both release packages: unless the caller set
# SOURCE_DATE_EPOCH, it becomes the time of the last commit of
# ZELK_SOURCE_DIR, the one time every file of a release carries. Left unset
# when there is no git checkout; each package decides what then.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${ZELK_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
  endif()
endif()
