# The drawing layer: shaders, models, lights, camera, pipelines and drawing.
target_sources(game_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/camera.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_buffers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/library_scene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mip_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipelines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retire_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shader_objects.cpp)
target_link_libraries(game_platform PRIVATE game_library_shaders glm::glm)
set(GAME_HAS_SCENE ON)
