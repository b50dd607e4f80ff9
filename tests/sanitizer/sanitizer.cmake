# Sanitizer build only: every program keeps the shared libraries it has opened mapped until it
# exits (see keep_libraries_loaded.c), so that the leak check can tell the driver's one-time
# allocations from real leaks. Included before any target exists, so that link_libraries reaches
# them all. The shim itself is built without sanitizers.
add_library(game_keep_libraries_loaded OBJECT ${CMAKE_CURRENT_LIST_DIR}/keep_libraries_loaded.c)
# The definition must be exported even from programs that do not link libdl themselves, because
# the libraries the loader opens look dlclose up in the program first.
link_libraries(game_keep_libraries_loaded "-Wl,--export-dynamic-symbol=dlclose")
