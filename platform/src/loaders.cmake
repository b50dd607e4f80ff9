# The loaders: the SPIR-V guard and the glTF model loader. CPU only; no Vulkan calls.
include(${CMAKE_CURRENT_LIST_DIR}/loader_sources.cmake)
target_sources(game_platform PRIVATE ${GAME_LOADER_SOURCES})
target_include_directories(game_platform PRIVATE ${STB_INCLUDE_DIR})
target_link_libraries(game_platform PRIVATE SPIRV-Tools-static spirv-cross-c-shared TinyGLTF::TinyGLTF glm::glm)
