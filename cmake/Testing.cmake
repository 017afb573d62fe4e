# GoogleTest is built from source with the project's own flags, so the same
# tests run natively (with sanitizers) and cross-built under Wine.
set(BREVIX_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(EXISTS "${BREVIX_GTEST_SOURCE}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory("${BREVIX_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/_gtest" EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gtest ALIAS gtest)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

# Fixtures made by the real RAR program live outside the repository: beside
# the checkout, or where BREVIX_FIXTURES (variable or environment) says.
if(NOT BREVIX_FIXTURES)
  foreach(candidate "$ENV{BREVIX_FIXTURES}" "${PROJECT_SOURCE_DIR}/../shared/fixtures/rar"
                    "/work/shared/fixtures/rar")
    if(candidate AND EXISTS "${candidate}/MANIFEST.tsv")
      get_filename_component(candidate "${candidate}" ABSOLUTE)
      set(BREVIX_FIXTURES "${candidate}" CACHE PATH "RAR fixture folder")
      break()
    endif()
  endforeach()
endif()
if(NOT BREVIX_FIXTURES)
  message(WARNING "RAR fixtures not found: set BREVIX_FIXTURES; the tests that read them will fail")
  set(BREVIX_FIXTURES "${PROJECT_SOURCE_DIR}/../shared/fixtures/rar")
endif()

# brevix_add_test(name SOURCES ... LIBS ...): one GoogleTest executable, one CTest entry.
function(brevix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE BREVIX_FIXTURES="${BREVIX_FIXTURES}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()
