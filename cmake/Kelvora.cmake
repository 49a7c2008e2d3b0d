# kelvora_library(<target> [DEPS <targets>...])
# A static library made of every source file of the calling folder.
function(kelvora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# kelvora_test_suite(<name> [DEPS <targets>...] [LABELS <labels>...])
# One test program made of every *.cpp of the calling folder, its cases
# registered with CTest one by one.
function(kelvora_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS;FIXTURES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvora_test_support)
  # One environment entry only: test discovery writes each element of a list
  # value as a property of its own, which shifted every later property
  # (labels, fixtures). The test main sets QT_QPA_PLATFORM=offscreen itself.
  set(props ENVIRONMENT "KELVORA_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()
