# The drawing layer: shaders, models, lights, camera, pipelines and drawing.
# Until the model loader is part of the library the drawing layer cannot link, so it stays out
# (GAME_SCENE_PREVIEW builds it anyway, with a stand-in loader given in GAME_SCENE_PREVIEW_LOADER).
get_target_property(_game_platform_sources game_platform SOURCES)
if(NOT "${_game_platform_sources}" MATCHES "model_loader\\.cpp")
  if(NOT GAME_SCENE_PREVIEW)
    return()
  endif()
  target_sources(game_platform PRIVATE ${GAME_SCENE_PREVIEW_LOADER})
endif()

target_sources(game_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipelines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retire_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shader_objects.cpp)
target_link_libraries(game_platform PRIVATE game_library_shaders glm::glm)
set(GAME_HAS_SCENE ON)
