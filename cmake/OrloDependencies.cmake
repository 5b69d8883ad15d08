# Finds the Debian-packaged dependencies and gives each an imported target.
# Used by the build tree and, installed, by OrloConfig.cmake.
include(CMakeFindDependencyMacro)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)

if(NOT TARGET Orlo::PhysFS)
  find_path(ORLO_PHYSFS_INCLUDE_DIR physfs.h REQUIRED)
  find_library(ORLO_PHYSFS_LIBRARY physfs REQUIRED)
  add_library(Orlo::PhysFS UNKNOWN IMPORTED)
  set_target_properties(Orlo::PhysFS PROPERTIES
    IMPORTED_LOCATION "${ORLO_PHYSFS_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORLO_PHYSFS_INCLUDE_DIR}")
endif()

if(NOT TARGET Orlo::AngelScript)
  find_path(ORLO_ANGELSCRIPT_INCLUDE_DIR angelscript.h REQUIRED)
  find_library(ORLO_ANGELSCRIPT_LIBRARY angelscript REQUIRED)
  find_library(ORLO_ANGELSCRIPT_ADDON_LIBRARY angelscript-addon REQUIRED)
  # Debian builds the script library with its symbols in namespace AngelScript.
  add_library(Orlo::AngelScript UNKNOWN IMPORTED)
  set_target_properties(Orlo::AngelScript PROPERTIES
    IMPORTED_LOCATION "${ORLO_ANGELSCRIPT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORLO_ANGELSCRIPT_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "AS_USE_NAMESPACE")
  add_library(Orlo::AngelScriptAddons UNKNOWN IMPORTED)
  set_target_properties(Orlo::AngelScriptAddons PROPERTIES
    IMPORTED_LOCATION "${ORLO_ANGELSCRIPT_ADDON_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ORLO_ANGELSCRIPT_INCLUDE_DIR}/angelscript"
    INTERFACE_LINK_LIBRARIES "Orlo::AngelScript")
endif()

if(NOT TARGET Orlo::SFMLHeaders)
  # Only SFML's types and its InputStream interface are used: headers, no library.
  find_path(ORLO_SFML_INCLUDE_DIR SFML/System/InputStream.hpp REQUIRED)
  add_library(Orlo::SFMLHeaders INTERFACE IMPORTED)
  set_target_properties(Orlo::SFMLHeaders PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ORLO_SFML_INCLUDE_DIR}")
endif()
