# The device-and-frame layer: window, device, swapchain or offscreen target, frames, input,
# single instance, pacing, capture.
target_sources(game_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instance_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offscreen_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/target_images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vulkan_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_sdl.cpp)
target_include_directories(game_platform PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(game_platform PRIVATE SDL2::SDL2)
