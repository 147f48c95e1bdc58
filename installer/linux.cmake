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
# Each filter with its Kdenlive effect description, where Kdenlive reads them.
foreach(plugin glintfx_displace glintfx_palette)
    if(TARGET ${plugin})
        install(TARGETS ${plugin} LIBRARY DESTINATION ${GLINTFX_FREI0R_INSTALL_DIR})
        install(FILES ${PROJECT_SOURCE_DIR}/plugins/frei0r/kdenlive/frei0r_${plugin}.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/kdenlive/effects)
    endif()
endforeach()
# GEGL loads the modules of <libdir>/gegl-0.4 (its pkg-config file's pluginsdir),
# GIMP 2.10 each plug-in from a folder of its own name in
# <prefix>/lib/gimp/2.0/plug-ins (gimplibdir, the same on every architecture).
if(TARGET glintfx_gegl)
    install(TARGETS glintfx_gegl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/gegl-0.4)
endif()
if(TARGET glintfx-palette)
    install(TARGETS glintfx-palette RUNTIME DESTINATION lib/gimp/2.0/plug-ins/glintfx-palette)
endif()
# OBS loads <libdir>/obs-plugins/<name>.so, beside its own modules.
if(TARGET glintfx_obs)
    install(TARGETS glintfx_obs LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obs-plugins)
endif()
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

# pkg-config glintfx with plain paths (prefix=/usr, libdir=${prefix}/lib/...),
# written when it is installed: cmake --install --prefix, CPack and debhelper
# each get the prefix that they install into.
foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
        set(GLINTFX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    elseif(dir STREQUAL "LIBDIR")
        set(GLINTFX_PC_${dir} "\${exec_prefix}/${CMAKE_INSTALL_${dir}}")
    else()
        set(GLINTFX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
    set(pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
set(GLINTFX_PC_PREFIX "@GLINTFX_PC_PREFIX@")  # kept for the install step
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/glintfx.pc.in ${CMAKE_CURRENT_BINARY_DIR}/glintfx.pc.in @ONLY)
# Each install writes its own copy first (installs into several prefixes may
# run at once); file(INSTALL) applies DESTDIR and records it in the manifest.
install(CODE "set(GLINTFX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(RANDOM LENGTH 16 pc_tag)
    set(pc_staging \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig-\${pc_tag}\")
    configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/glintfx.pc.in\" \"\${pc_staging}/glintfx.pc\" @ONLY)
    file(INSTALL \"\${pc_staging}/glintfx.pc\" DESTINATION \"${pc_destination}\")
    file(REMOVE_RECURSE \"\${pc_staging}\")")

# The Debian package: everything above under /usr, in one package (debian/
# splits the same files the way Debian does).
set(GLINTFX_MAINTAINER "glintfx maintainers <maintainers@users.noreply.c-seed-6d658cf4.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glintfx)
set(CPACK_PACKAGE_VENDOR ORVANE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "libglintfx, its C/C++ header, CMake package and pkg-config file, the\nglintfx-render demo tool and the glintfx_displace and glintfx_palette frei0r\nfilters.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${GLINTFX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# dpkg's ldconfig trigger, as in debhelper's packages.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/deb-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb-control/triggers)
set(CPACK_STRIP_FILES ON)
include(CPack)
