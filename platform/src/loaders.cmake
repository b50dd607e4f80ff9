# The loaders: the SPIR-V guard and the glTF model loader. CPU only; no Vulkan calls.
target_sources(game_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shader_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tangents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_loader.cpp)
target_include_directories(game_platform PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(game_platform PRIVATE SPIRV-Tools-static spirv-cross-c-shared TinyGLTF::TinyGLTF glm::glm)
