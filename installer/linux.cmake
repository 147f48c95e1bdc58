# Install rules of the native build and the Debian package made from them:
#   cmake --install build/native --prefix DIR
#   cmake --build --preset native --target package   (build/native/glintfx_<v>-1_<arch>.deb)
include(CMakePackageConfigHelpers)

set(GLINTFX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/glintfx)
# FFmpeg and the MLT-based editors look in <prefix>/lib/frei0r-1, whatever the
# system's library folder is called.
set(GLINTFX_FREI0R_INSTALL_DIR lib/frei0r-1)

install(TARGETS glintfx EXPORT glintfxTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/glintfx.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET glintfx-render)
    install(TARGETS glintfx-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
foreach(plugin glintfx_displace glintfx_palette)
    if(TARGET ${plugin})
        install(TARGETS ${plugin} LIBRARY DESTINATION ${GLINTFX_FREI0R_INSTALL_DIR})
    endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# find_package(glintfx) -> glintfx::glintfx
install(EXPORT glintfxTargets NAMESPACE glintfx:: DESTINATION ${GLINTFX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/glintfxConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/glintfxConfig.cmake INSTALL_DESTINATION ${GLINTFX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/glintfxConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/glintfxConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/glintfxConfigVersion.cmake DESTINATION ${GLINTFX_CMAKE_DIR})

# pkg-config glintfx; the prefix is found from the file's own place, so the
# installed tree may be moved (and cmake --install --prefix works).
file(RELATIVE_PATH GLINTFX_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" GLINTFX_PC_TO_PREFIX "${GLINTFX_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/glintfx.pc.in ${CMAKE_CURRENT_BINARY_DIR}/glintfx.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/glintfx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: everything above under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glintfx)
set(CPACK_PACKAGE_VENDOR ORVANE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "libglintfx, its C/C++ header, CMake package and pkg-config file, the glintfx-render\ndemo tool and the glintfx_displace and glintfx_palette frei0r filters.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The glintfx developers <glintfx@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES OFF)
include(CPack)
