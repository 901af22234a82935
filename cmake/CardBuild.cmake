# Helpers shared by every folder of the build.

# card_sources(<var> <dir>...): the C++ sources of the given folders.
function(card_sources var)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# card_test(<name> <dir> LIBS <libs>...): one GoogleTest program per test folder; tests
# play the rest of the system, so they link every platform component.
function(card_test name dir)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  card_sources(srcs ${dir})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/name_session.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} platform GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "CARD_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

include(CardResources)
