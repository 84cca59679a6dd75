# The editor's drawing layer: the platform-free Canvas (fit loop, arcs, paths, gradients and the
# recording stand-in backend), built and tested everywhere, and its Direct2D backend on Windows.
add_library(zbcanvas STATIC ${CMAKE_CURRENT_LIST_DIR}/zb_canvas.cpp)
target_include_directories(zbcanvas PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(zbcanvas PRIVATE ${ZB_WARN})
# RectF comes from what both editors share.
target_link_libraries(zbcanvas PUBLIC zbui)

if(WIN32)
  add_library(zbcanvas_d2d STATIC ${CMAKE_CURRENT_LIST_DIR}/zb_canvas_d2d.cpp)
  target_compile_options(zbcanvas_d2d PRIVATE ${ZB_WARN})
  target_compile_definitions(zbcanvas_d2d PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN)
  target_link_libraries(zbcanvas_d2d PUBLIC zbcanvas d2d1 dwrite ole32 uuid user32)
endif()
