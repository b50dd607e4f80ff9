# The loaders: the SPIR-V guard and the glTF model loader. CPU only; no Vulkan calls.
target_sources(game_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/shader_guard.cpp)
target_link_libraries(game_platform PRIVATE SPIRV-Tools-static spirv-cross-c-shared)
