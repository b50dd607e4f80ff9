# The loaders' translation units, shared by the library (loaders.cmake) and the fuzz build.
set(GAME_LOADER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/shader_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tangents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_loader.cpp)
