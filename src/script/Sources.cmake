target_sources(orlo_core_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ComponentService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptComponents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptEntities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptEnum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptExtensions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VectorBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileBinding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptPreprocessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptStringFormat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScriptThreads.cpp
)
