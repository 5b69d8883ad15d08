target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CPUFeatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRC32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CRC32Fold.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Logger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Profiling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RefCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Time.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Vector.cpp
)
