# Read by cpack before it packs. The Debian package's file times (its files,
# its control data, the ar members) are SOURCE_DATE_EPOCH, as the zip's
# entries are (cmake/make_zip.py): when unset, the time of the checkout's last
# commit, else 1980-01-01; so two builds of one commit give the same bytes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_BREVIX_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE _commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE _git_failed)
  if(_git_failed OR NOT _commit_time MATCHES "^[0-9]+$")
    set(_commit_time 315532800)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${_commit_time}")
endif()
