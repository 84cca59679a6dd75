# "ZBVELMORA Live.exe": GUI subsystem, static runtime, in build/win.
include(${CMAKE_CURRENT_LIST_DIR}/live_app_window.cmake)
add_library(zbliveapp_console_win STATIC ${CMAKE_CURRENT_LIST_DIR}/live_app_console_win.cpp)
target_compile_options(zbliveapp_console_win PRIVATE ${ZB_WARN})
target_compile_definitions(zbliveapp_console_win PRIVATE UNICODE _UNICODE)
target_link_libraries(zbliveapp_console_win PUBLIC zbliveapp_store zblive)

add_executable(zbvelmora_live WIN32 ${CMAKE_CURRENT_LIST_DIR}/live_app_main_win.cpp)
target_compile_options(zbvelmora_live PRIVATE ${ZB_WARN})
target_compile_definitions(zbvelmora_live PRIVATE UNICODE _UNICODE)
target_link_options(zbvelmora_live PRIVATE -municode)
target_link_libraries(zbvelmora_live PRIVATE zbliveapp_console_win zbliveapp_window shell32)
set_target_properties(zbvelmora_live PROPERTIES OUTPUT_NAME "ZBVELMORA Live" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
