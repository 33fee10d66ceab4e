# Install rules: headers, the libraries (velt-test's three and the GoogleTest-compatible two),
# the harness, a relocatable CMake package (find_package(velt-test)) and pkg-config files for
# the same libraries.
include(CMakePackageConfigHelpers)

set(VELT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velt-test)

install(TARGETS velt_test velt_test_main velt_test_main_isolated velt_gtest velt_gtest_main
  EXPORT velt-test-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS velt-test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velt DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# <gtest/gtest.h> and <gmock/gmock.h> in a folder of their own, seen only by what links
# velt::gtest (or asks pkg-config for velt-gtest-main).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/compat/gtest/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velt-gtest)
install(EXPORT velt-test-targets NAMESPACE velt:: DESTINATION ${VELT_CMAKE_DIR}
  FILE velt-test-targets.cmake)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/velt-test-config.cmake.in
  ${PROJECT_BINARY_DIR}/velt-test-config.cmake INSTALL_DESTINATION ${VELT_CMAKE_DIR})
# Before 1.0 a new minor version may change the interface, so only the same minor matches.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/velt-test-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/velt-test-config.cmake
  ${PROJECT_BINARY_DIR}/velt-test-config-version.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VeltDiscoverTests.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VeltDiscoverTestsScript.cmake
  ${PROJECT_SOURCE_DIR}/cmake/VeltBracket.cmake
  DESTINATION ${VELT_CMAKE_DIR})

# pkg-config files find their prefix from their own place, so the tree can be moved.
file(RELATIVE_PATH VELT_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" VELT_PC_TO_PREFIX "${VELT_PC_TO_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "velt-test's install rules need relative CMAKE_INSTALL_LIBDIR and INCLUDEDIR")
endif()
foreach(pc velt-test velt-test-main velt-test-main-isolated velt-gtest-main)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
