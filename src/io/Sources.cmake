target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/File.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderNotifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Watcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Wildcard.cpp
)
