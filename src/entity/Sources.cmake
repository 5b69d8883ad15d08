target_sources(Ombrix PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EntitySystem.cpp
)
