# The VST3 SDK library and our single-component effect base:
# the seam both VST3 plug-ins (Windows and macOS) build on. Included from either folder.
set(ZB_VST3_SEAM ${CMAKE_CURRENT_LIST_DIR})
# The SDK comes from Debian's juce-modules-source-data and is built in place.
set(ZB_VST3_SDK /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
    CACHE PATH "VST3 SDK folder (pluginterfaces, base, public.sdk)")
if(NOT EXISTS ${ZB_VST3_SDK}/pluginterfaces/base/funknown.h)
  message(WARNING "VST3 SDK not found in ${ZB_VST3_SDK}: the VST3 plug-in is not built")
  return()
endif()
if(TARGET zbvst3sdk)
  return()
endif()

# The SDK parts we use; they are not warning-clean, so they build with their own flags.
add_library(zbvst3sdk STATIC
  ${ZB_VST3_SDK}/pluginterfaces/base/coreiids.cpp
  ${ZB_VST3_SDK}/pluginterfaces/base/funknown.cpp
  ${ZB_VST3_SDK}/pluginterfaces/base/ustring.cpp
  ${ZB_VST3_SDK}/pluginterfaces/base/conststringtable.cpp
  ${ZB_VST3_SDK}/base/source/baseiids.cpp
  ${ZB_VST3_SDK}/base/source/fobject.cpp
  ${ZB_VST3_SDK}/base/source/fdebug.cpp
  ${ZB_VST3_SDK}/base/source/fstring.cpp
  ${ZB_VST3_SDK}/base/source/fbuffer.cpp
  ${ZB_VST3_SDK}/base/source/updatehandler.cpp
  ${ZB_VST3_SDK}/base/thread/source/flock.cpp
  ${ZB_VST3_SDK}/public.sdk/source/common/memorystream.cpp
  ${ZB_VST3_SDK}/public.sdk/source/common/pluginview.cpp
  ${ZB_VST3_SDK}/public.sdk/source/vst/vstinitiids.cpp
  ${ZB_VST3_SDK}/public.sdk/source/vst/vstcomponentbase.cpp
  ${ZB_VST3_SDK}/public.sdk/source/vst/vstbus.cpp
  ${ZB_VST3_SDK}/public.sdk/source/vst/vstparameters.cpp
  ${ZB_VST3_SEAM}/sdk_edit_controller.cpp
  ${ZB_VST3_SEAM}/sdk_iids.cpp)
target_include_directories(zbvst3sdk SYSTEM PUBLIC ${ZB_VST3_SDK})
target_include_directories(zbvst3sdk PRIVATE ${ZB_VST3_SEAM})
target_compile_definitions(zbvst3sdk PUBLIC RELEASE=1)
target_compile_options(zbvst3sdk PRIVATE -w)
if(WIN32)
  target_compile_definitions(zbvst3sdk PUBLIC UNICODE _UNICODE)
  target_link_libraries(zbvst3sdk PUBLIC ole32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(zbvst3sdk PUBLIC Threads::Threads)
endif()

# The single-component effect base: our code, warning-clean.
add_library(zbvst3seam STATIC ${ZB_VST3_SEAM}/zb_single_component.cpp)
target_include_directories(zbvst3seam PUBLIC ${ZB_VST3_SEAM})
target_compile_options(zbvst3seam PRIVATE ${ZB_WARN})
target_link_libraries(zbvst3seam PUBLIC zbvst3sdk)
