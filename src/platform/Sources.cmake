target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Counter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sleep.cpp
)
