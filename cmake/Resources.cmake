# brevix_resources(target NAME DESCRIPTION): icon, glyphs, manifest and version resource.
function(brevix_resources target name description)
  set(RES "${PROJECT_SOURCE_DIR}/src/app/res")
  set(NAME ${name})
  set(DESCRIPTION "${description}")
  set(V1 ${PROJECT_VERSION_MAJOR})
  set(V2 ${PROJECT_VERSION_MINOR})
  set(V3 ${PROJECT_VERSION_PATCH})
  set(BREVIX_VERSION4 "${PROJECT_VERSION}.0")
  set(MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/src/app/brevix.manifest" "${MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/src/app/brevix.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc" @ONLY)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc")
  set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc" APPEND PROPERTY
    OBJECT_DEPENDS "${MANIFEST}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src/ui")
endfunction()

