# The live application's platform-free logic (configuration file format, status texts, bar layout,
# command line, run states): built and tested natively as well as for Windows.
add_library(zbliveapp STATIC
  ${CMAKE_CURRENT_LIST_DIR}/live_app_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/live_app_modes.cpp)
target_include_directories(zbliveapp PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../editor)
target_link_libraries(zbliveapp PUBLIC zblive_logic zbcore)
target_compile_options(zbliveapp PRIVATE ${ZB_WARN})

# "live.txt" in the per-user data folder (through the Windows settings module).
if(WIN32)
  add_library(zbliveapp_store STATIC ${CMAKE_CURRENT_LIST_DIR}/live_app_store.cpp)
  target_link_libraries(zbliveapp_store PUBLIC zbliveapp zbsettings)
  target_compile_options(zbliveapp_store PRIVATE ${ZB_WARN})
endif()
