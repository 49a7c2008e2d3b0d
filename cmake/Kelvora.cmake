# The source files of the calling folder and of the given folders below it.
function(kelvora_sources out)
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS ARGN)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# kelvora_library(<target> [SUBDIRS <folders>...] [DEPS <targets>...])
# A static library made of every source file of the calling folder and of
# the folders below it that SUBDIRS names (one concern each).
function(kelvora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  kelvora_sources(sources ${ARG_SUBDIRS})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# kelvora_test_suite(<name> [SUBDIRS <folders>...] [DEPS <targets>...] [LABELS <labels>...] [TIMEOUT <seconds>])
# One test program made of every *.cpp of the calling folder and of the
# folders below it that SUBDIRS names, its cases registered with CTest one
# by one, each failed after TIMEOUT seconds (default 300).
function(kelvora_test_suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;LABELS;FIXTURES;SUBDIRS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  kelvora_sources(sources ${ARG_SUBDIRS})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kelvora_test_support)
  # One environment entry only: test discovery writes each element of a list
  # value as a property of its own, which shifted every later property
  # (labels, fixtures). The test main sets QT_QPA_PLATFORM=offscreen itself.
  set(props ENVIRONMENT "KELVORA_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

# kelvora_dev_application(<target> <folder> <port-variable> <port-help> [SOURCES <files>...])
# The application (app/main.cpp with every library it links, plus SOURCES)
# built to reach the development service on 127.0.0.1 at a loopback port
# fixed at configure time and to trust that service's CA and update signing
# key, both made in <folder>/service. The port's default is derived from
# <folder>, so that two build trees running at once do not meet; it is the
# cache variable <port-variable>.
function(kelvora_dev_application target folder portVariable portHelp)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  string(MD5 hash "${folder}")
  string(SUBSTRING "${hash}" 0 4 hex)
  math(EXPR defaultPort "40000 + (0x${hex} % 20000)")
  set(${portVariable} ${defaultPort} CACHE STRING "${portHelp}")
  set(make ${CMAKE_SOURCE_DIR}/cmake/MakeDevConfig.cmake)
  add_custom_command(
    OUTPUT ${folder}/generated/BuildConfig.h
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:dev-service> -DDATA=${folder}/service -DPORT=${${portVariable}}
            -DTEMPLATE=${CMAKE_SOURCE_DIR}/core/BuildConfig.h.in -DOUTPUT=${folder}/generated/BuildConfig.h
            -DDB_KEY=${KELVORA_DB_KEY} -DWEATHER=${KELVORA_WEATHER_URL}
            -DMAX_DOWNLOAD=${KELVORA_UPDATE_MAX_DOWNLOAD} -DMAX_UNPACK=${KELVORA_UPDATE_MAX_UNPACK} -P ${make}
    DEPENDS dev-service ${CMAKE_SOURCE_DIR}/core/BuildConfig.h.in ${make}
    VERBATIM)
  add_executable(${target} ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/core/Config.cpp ${ARG_SOURCES}
                 ${folder}/generated/BuildConfig.h)
  target_include_directories(${target} BEFORE PRIVATE ${folder}/generated)
  target_link_libraries(${target} PRIVATE kelvora_windows kelvora_update_window kelvora_update_engine kelvora_core)
endfunction()
