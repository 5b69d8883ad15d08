target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DumpFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExceptionHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExceptionHandling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MinidumpWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessMaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessThreads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemStreams.cpp
)
