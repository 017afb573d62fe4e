# Run by cpack on its staged files before it packs them: every folder 0755, as
# Debian's are, whatever the umask of whoever builds (install() sets the
# files' modes itself, not those of the folders cpack makes on the way).
file(GLOB_RECURSE _folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_f IN LISTS _folders)
  if(IS_DIRECTORY "${_f}")
    file(CHMOD "${_f}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
