# The main window of the live application.
add_library(zbliveapp_window STATIC ${CMAKE_CURRENT_LIST_DIR}/live_app_window_win.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/live_app_effects_win.cpp)
target_compile_options(zbliveapp_window PRIVATE ${ZB_WARN})
target_compile_definitions(zbliveapp_window PRIVATE UNICODE _UNICODE)
target_link_libraries(zbliveapp_window PUBLIC zbliveapp_store zblive zbeditor user32 gdi32 comctl32 uxtheme dwmapi
                                              ole32)
