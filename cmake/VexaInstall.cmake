# Installation: the tools, the decoder library with its public headers, a CMake package
# (find_package(Vexa) gives Vexa::decoder) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VEXA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vexa)
set(vexa_installed_libraries vexa_decoder)
if(TARGET vexa_decoder_shared)
  list(APPEND vexa_installed_libraries vexa_decoder_shared)
endif()

install(TARGETS ${vexa_installed_libraries} EXPORT VexaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS VexaToBmp vexa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/vexa.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vexa)
if(TARGET VexaEncode)
  install(TARGETS VexaEncode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT VexaTargets NAMESPACE Vexa:: FILE VexaTargets.cmake DESTINATION ${VEXA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VexaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VexaConfig.cmake INSTALL_DESTINATION ${VEXA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VexaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VexaConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VexaConfigVersion.cmake
        DESTINATION ${VEXA_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so an install with --prefix stays usable.
file(RELATIVE_PATH VEXA_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/man/VexaToBmp.1 ${PROJECT_SOURCE_DIR}/man/VexaEncode.1
              ${PROJECT_SOURCE_DIR}/man/vexa.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
