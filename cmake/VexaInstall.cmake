# SPDX-License-Identifier: BSD-2-Clause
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
set(VEXA_LICENSE_FILE ${CMAKE_INSTALL_DOCDIR}/LICENSE)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VexaConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VexaConfig.cmake INSTALL_DESTINATION ${VEXA_CMAKE_DIR}
  PATH_VARS VEXA_LICENSE_FILE)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VexaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VexaConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VexaConfigVersion.cmake
        DESTINATION ${VEXA_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so an install with --prefix stays usable. It
# asks for no language standard: the C interface is plain C99, and a C++ user of vexa/decoder.h
# builds as C++20 anyway. The library is C++, so a C program linking it statically also needs the
# C++ runtime: with a shared library installed, -lvexa_decoder picks that one and the runtime is
# only for --static; with the static library alone, every link needs it.
file(RELATIVE_PATH VEXA_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
set(vexa_cxx_runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
list(REMOVE_ITEM vexa_cxx_runtime c gcc gcc_s)
list(REMOVE_DUPLICATES vexa_cxx_runtime)
list(TRANSFORM vexa_cxx_runtime PREPEND " -l")
list(JOIN vexa_cxx_runtime "" vexa_cxx_runtime)
if(TARGET vexa_decoder_shared)
  set(VEXA_PC_CFLAGS " -DVEXA_SHARED")
  set(VEXA_PC_LIBS "")
  set(VEXA_PC_LIBS_PRIVATE "${vexa_cxx_runtime}")
else()
  set(VEXA_PC_CFLAGS "")
  set(VEXA_PC_LIBS "${vexa_cxx_runtime}")
  set(VEXA_PC_LIBS_PRIVATE "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vexa.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence travels with the package: the file beside the documentation, and its identifier on
# the targets and in the package's variables.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(library IN LISTS vexa_installed_libraries)
  set_target_properties(${library} PROPERTIES VEXA_LICENSE BSD-2-Clause
                                              EXPORT_PROPERTIES VEXA_LICENSE)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/man/VexaToBmp.1 ${PROJECT_SOURCE_DIR}/man/VexaEncode.1
              ${PROJECT_SOURCE_DIR}/man/vexa.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
