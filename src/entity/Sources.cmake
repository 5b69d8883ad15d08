target_sources(Ombrix PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Entities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EntitySystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Requests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestList.cpp
)
