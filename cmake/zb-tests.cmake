# How a test is registered: GoogleTest, one program per test file, the real-time lock, and the macOS tests
# (build/mac). Included by the top CMakeLists.txt when the tests are built.
enable_testing()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The framework's own speed does not matter to the tests: compiled quickly, without debug info.
target_compile_options(gtest PRIVATE -O1 -g0)
target_compile_options(gtest_main PRIVATE -O1 -g0)
if(ZB_SANITIZE)
  # Nor its checks: our code stays instrumented, and the sanitizer runtime still watches every
  # allocation (this build's standard library does not annotate containers).
  target_compile_options(gtest PRIVATE -fno-sanitize=all)
  target_compile_options(gtest_main PRIVATE -fno-sanitize=all)
endif()

# Each test program's own file is built with light optimisation: most of a build's time goes into them. The
# code under test and the shared helpers that do the heavy analysis keep the build type's flags; the
# sanitizer builds set their own.
set(ZB_TEST_OPT "")
if(NOT ZB_SANITIZE)
  set(ZB_TEST_OPT -O1)
endif()

# Helper sources that several test programs share, compiled once (an object library that each program links).
function(zb_add_test_objects name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_library(${name} OBJECT ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZB_WARN})
  target_compile_definitions(${name} PRIVATE ${T_DEFINES})
  target_link_libraries(${name} PUBLIC ${T_LIBS})
endfunction()

# One executable per test file; ctest runs it (under Wine in the Windows build).
function(zb_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZB_WARN} ${ZB_TEST_OPT})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# Tests that run against the real clock (devices in real time, timers, pace) share one lock: in a ctest run
# no two of them run side by side. Called in the folder that added the tests; names not defined there
# (another build's) are skipped.
function(zb_realtime_tests)
  foreach(t ${ARGN})
    if(TEST ${t})
      set_property(TEST ${t} APPEND PROPERTY RESOURCE_LOCK zb_realtime)
    endif()
  endforeach()
endfunction()

if(NOT ZB_MAC)
  return()
endif()

# What the macOS tests share: their support folder, a display of its own for each GUI test, and (under
# LeakSanitizer) the list of what the X11 back end's caches leave.
set(ZB_MAC_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/tests/macos/support)
set(ZB_RUN_XVFB ${ZB_MAC_TEST_SUPPORT}/run-xvfb.sh)
set(ZB_GUI_ENV "")
if(ZB_SANITIZE)
  set(ZB_GUI_ENV "LSAN_OPTIONS=suppressions=${ZB_MAC_TEST_SUPPORT}/gui-lsan.supp")
endif()

# A macOS test program. TSAN marks the threaded tests that the ThreadSanitizer build runs; that
# build registers nothing else. XVFB runs the test on a display of its own. INCLUDES, DEFINES and
# DEPENDS go to the test's target, ENV adds environment settings (NAME=value).
function(zb_add_mac_test name)
  cmake_parse_arguments(T "TSAN;XVFB" "" "SOURCES;LIBS;INCLUDES;DEFINES;DEPENDS;ENV" ${ARGN})
  if(ZB_TSAN AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ZB_WARN})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main)
  target_include_directories(${name} PRIVATE ${ZB_MAC_TEST_SUPPORT} ${T_INCLUDES})
  target_compile_definitions(${name} PRIVATE ZB_MAC_TEST_SUPPORT="${ZB_MAC_TEST_SUPPORT}" ${T_DEFINES})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_XVFB)
    add_test(NAME ${name} COMMAND ${ZB_RUN_XVFB} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "${T_ENV}")
endfunction()
