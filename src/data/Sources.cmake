target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KVTree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JSONNumbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JSONReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JSONWriter.cpp
)
