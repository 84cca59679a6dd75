# Included by the top CMakeLists in build/mac only: GNUstep flags and the stand-in frameworks (the macOS
# tests are registered by zb-tests.cmake).
enable_language(OBJC OBJCXX)
find_package(Threads REQUIRED)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

option(ZB_TSAN "Build the threaded macOS tests with ThreadSanitizer (only those are built)" OFF)
if(ZB_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # The core's folder comes before this file: its accesses must be seen too.
  target_compile_options(zbcore PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
endif()

find_program(ZB_GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${ZB_GNUSTEP_CONFIG} --objc-flags OUTPUT_VARIABLE _gs_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${ZB_GNUSTEP_CONFIG} --base-libs OUTPUT_VARIABLE _gs_base_libs
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${ZB_GNUSTEP_CONFIG} --gui-libs OUTPUT_VARIABLE _gs_gui_libs
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND gcc -print-file-name=include OUTPUT_VARIABLE ZB_GCC_INCLUDE
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# Keep GNUstep's defines, include folders and Objective-C switches; the build type decides
# optimisation and debug info, CMake the dependency files.
separate_arguments(_gs_flags UNIX_COMMAND "${_gs_flags}")
set(ZB_OBJC_FLAGS -fobjc-runtime=gcc -fblocks -fno-objc-arc)
foreach(f ${_gs_flags})
  if(f MATCHES "^-(MMD|MP|g|O[0-9s]?|I\\.|Wall|Wno-import)$")
    continue()
  endif()
  list(APPEND ZB_OBJC_FLAGS ${f})
endforeach()

# Blocks in any language (C and C++ code that takes blocks, such as a dispatch stand-in): clang's
# switch and the blocks runtime library. The library goes in as a link option, so it is the first
# library the binary needs, ahead of GNUstep (see below) wherever CMake orders the libraries.
add_library(zb_blocks INTERFACE)
target_compile_options(zb_blocks INTERFACE -fblocks)
target_link_options(zb_blocks INTERFACE "SHELL:-Wl,--push-state,--no-as-needed -lBlocksRuntime -Wl,--pop-state")

# Objective-C sources see GNUstep; <objc/objc.h> lives in gcc's own include folder, searched
# last so clang's intrinsics headers keep precedence.
add_library(zb_gnustep_base INTERFACE)
target_compile_options(zb_gnustep_base INTERFACE
  $<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:${ZB_OBJC_FLAGS} -idirafter ${ZB_GCC_INCLUDE}>)
target_include_directories(zb_gnustep_base INTERFACE
  $<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:${CMAKE_SOURCE_DIR}/macos/gnustep>)
separate_arguments(_gs_base_libs UNIX_COMMAND "${_gs_base_libs}")
# gnustep-base carries a partial blocks runtime of its own (no global or heap block classes).
# The blocks runtime library comes first so every block operation in the process binds to one
# complete runtime; mixed, a copied block can come back as the stack block it was made from. A
# bundle loaded by a host that has neither binds in the order of the bundle's own list.
target_link_libraries(zb_gnustep_base INTERFACE zb_blocks ${_gs_base_libs})

add_library(zb_gnustep_gui INTERFACE)
separate_arguments(_gs_gui_libs UNIX_COMMAND "${_gs_gui_libs}")
target_link_libraries(zb_gnustep_gui INTERFACE zb_gnustep_base ${_gs_gui_libs})

# A stand-in framework: a shared library (one registry, cache and object count per process, as
# with a real framework) whose headers resolve as <Name/Name.h> from macos/standins.
# Without SOURCES the framework is headers only.
function(zb_add_framework name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/macos/standins)
    target_link_libraries(${name} INTERFACE ${F_LIBS})
    return()
  endif()
  add_library(${name} SHARED ${F_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/macos/standins)
  target_compile_options(${name} PRIVATE ${ZB_WARN})
  target_link_libraries(${name} PUBLIC ${F_LIBS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default
                                           LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/frameworks)
endfunction()
