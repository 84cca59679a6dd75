# "ZBVELMORA Live.exe": GUI subsystem, static runtime, in build/win.
include(${CMAKE_CURRENT_LIST_DIR}/live_app_window.cmake)
add_library(zbliveapp_console_win STATIC ${CMAKE_CURRENT_LIST_DIR}/live_app_console_win.cpp)
target_compile_options(zbliveapp_console_win PRIVATE ${ZB_WARN})
target_compile_definitions(zbliveapp_console_win PRIVATE UNICODE _UNICODE)
target_link_libraries(zbliveapp_console_win PUBLIC zbliveapp_store zblive)

# Resources: manifest, version block and icon group 1. The icon is drawn at build time into the build folder.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZB_LIVE_RES ${CMAKE_CURRENT_LIST_DIR}/res)
set(ZB_LIVE_ICON ${CMAKE_CURRENT_BINARY_DIR}/zbvelmora_live.ico)
add_custom_command(OUTPUT ${ZB_LIVE_ICON}
                   COMMAND Python3::Interpreter ${ZB_LIVE_RES}/make_icon.py ${ZB_LIVE_ICON}
                           --png-dir ${CMAKE_CURRENT_BINARY_DIR}/icon
                   DEPENDS ${ZB_LIVE_RES}/make_icon.py
                   COMMENT "Drawing the ZBVELMORA Live icon")
set_source_files_properties(${ZB_LIVE_RES}/live_app.rc PROPERTIES
                            OBJECT_DEPENDS "${ZB_LIVE_ICON};${ZB_LIVE_RES}/live_app.manifest")

add_executable(zbvelmora_live WIN32 ${CMAKE_CURRENT_LIST_DIR}/live_app_main_win.cpp ${ZB_LIVE_RES}/live_app.rc)
target_compile_options(zbvelmora_live PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${ZB_WARN}>)
target_compile_definitions(zbvelmora_live PRIVATE UNICODE _UNICODE)
# windres finds the manifest next to the script and the icon in the build folder.
target_include_directories(zbvelmora_live PRIVATE $<$<COMPILE_LANGUAGE:RC>:${ZB_LIVE_RES}>
                           $<$<COMPILE_LANGUAGE:RC>:${CMAKE_CURRENT_BINARY_DIR}>)
target_link_options(zbvelmora_live PRIVATE -municode)
target_link_libraries(zbvelmora_live PRIVATE zbliveapp_console_win zbliveapp_window shell32)
set_target_properties(zbvelmora_live PROPERTIES OUTPUT_NAME "ZBVELMORA Live" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
