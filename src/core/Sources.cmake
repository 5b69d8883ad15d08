target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Profiling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RefCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Vector.cpp
)
