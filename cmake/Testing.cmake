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

# Fixtures made by the real RAR program live outside the repository.
set(BREVIX_FIXTURES "${PROJECT_SOURCE_DIR}/../shared/fixtures/rar" CACHE PATH "RAR fixture folder")

# brevix_add_test(name SOURCES ... LIBS ...): one GoogleTest executable, one CTest entry.
function(brevix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE BREVIX_FIXTURES="${BREVIX_FIXTURES}")
  add_test(NAME ${name} COMMAND ${name})
endfunction()
