# Installs the libraries, headers and the CMake package "Orlo".
include(CMakePackageConfigHelpers)

install(TARGETS Ombrix Orlo_Core EXPORT OrloTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/ombrix include/orlo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET orlo-run)
  install(TARGETS orlo-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(ORLO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orlo)
install(EXPORT OrloTargets NAMESPACE Orlo:: DESTINATION ${ORLO_CMAKE_DIR})
configure_package_config_file(cmake/OrloConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrloConfig.cmake INSTALL_DESTINATION ${ORLO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrloConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/OrloConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrloConfigVersion.cmake
  cmake/OrloDependencies.cmake
  DESTINATION ${ORLO_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so an install with --prefix works too.
file(RELATIVE_PATH ORLO_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(cmake/orlo.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orlo.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orlo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
